/* The contact-database provider KELMACT: the automation server of a contact
 * database reached late-bound, by member name, as the engine's ACT! source
 * uses it. An object is created from its class name; members are called by
 * name with variant arguments and give a variant result. Texts and arrays
 * that the provider returns stay valid until the next call on the same
 * object. */
#ifndef KELMACT_H
#define KELMACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELMACT_MODULE_NAME "KELMACT.DLL"
#define KELMACT_DATABASE_CLASS "ACTOLE.DATABASE"

enum KelmActType {
  KELMACT_EMPTY = 0,
  KELMACT_NULL = 1,
  KELMACT_INTEGER = 2,
  KELMACT_BOOLEAN = 3, /* integer: 0 false, otherwise true */
  KELMACT_TEXT = 4,
  KELMACT_DATE = 5,    /* date: days since 30 December 1899, the fraction the time of day */
  KELMACT_OBJECT = 6,
  KELMACT_ARRAY = 7    /* items, count: an array of variants (in/out: the callee may fill it) */
};

typedef struct KelmActVariant {
  int32_t type;
  int32_t integer;
  double date;
  const char* text;
  void* object;
  struct KelmActVariant* items;
  int32_t count;
} KelmActVariant;

/* The object of the class, or null when the class is not there. */
typedef void* (*TActCreateObject)(const char* class_name);
/* Calls the member (a method, or a property read when it takes no
 * arguments); 0 on success, non-zero when the server raised an error. */
typedef int32_t (*TActInvoke)(void* object, const char* member, KelmActVariant* args, int32_t count,
                              KelmActVariant* result);
typedef void (*TActRelease)(void* object);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELMACT_H */
