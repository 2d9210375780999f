/*
 * fake_mail_module.h: a test module that puts fake mail systems behind the
 * mail-store functions of libKELMU632.so. Loaded into the process with global
 * symbols before the library's emInit, it registers a fake system for every
 * kind that is present (all six after fakemail_reset). Folders and items are
 * set up through these functions; logons, logoffs and opens are counted.
 */
#ifndef KELMU_FAKE_MAIL_MODULE_H
#define KELMU_FAKE_MAIL_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Six present kinds, no folders, logons succeed, no attachments. */
void fakemail_reset(void);
/* Whether a kind gets a system at the next emInit. */
void fakemail_set_present(int kind, int present);
void fakemail_set_logon(int kind, int ok);
void fakemail_set_attachments(int kind, int supported);
void fakemail_add_folder(int kind, const char* name, const char* path);
/* An item of the kind's last folder; text holds text_len bytes (zero bytes
 * allowed, the rendered text ends at the first). */
void fakemail_add_item(int kind, const char* subject, const char* key, const char* text, size_t text_len,
                       int32_t date, int32_t size, int attachment);

int fakemail_logons(int kind);
int fakemail_logoffs(int kind);
int fakemail_opens(int kind);
int fakemail_closes(int kind);
/* The Dir the kind's last logon was given. */
const char* fakemail_logon_dir(int kind);
int fakemail_created(void);
int fakemail_destroyed(void);

/* The display text the fake gives an item of a folder: prefix, folder, " - ",
 * subject (written NUL-terminated into out of out_size bytes). */
void fakemail_display(int kind, const char* folder, const char* subject, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif /* KELMU_FAKE_MAIL_MODULE_H */
