/* Entry points of the SQL module KELMSQL, which lists the records of the data
 * sources named in an index folder's KELM.SQL, opens one record and gives its
 * text a character at a time. Text is NUL-terminated; "handle" is the value
 * SQL_EnsureSQLBridgeAvailable returned; byte results are true when non-zero. */
#ifndef KELMSQL_H
#define KELMSQL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELMSQL_MODULE_NAME "KELMSQL.DLL"
#define KELMSQL_SUBFOLDER "SQL"
#define KELMSQL_REFERENCE_SIZE 257 /* record reference and data-source name buffers */
#define KELMSQL_ERROR_SIZE 256
#define KELMSQL_CODE_END 26

typedef int32_t (*TSqlEnsureSQLBridgeAvailable)(const char* engine_folder, const char* index_folder);
typedef uint8_t (*TSqlOpenSQLRecord)(int32_t handle, const char* reference, const char* engine_folder,
                                     const char* index_folder, int32_t* size, int32_t* position, int32_t* stamp);
typedef void (*TSqlGetCharSQL)(int32_t handle, int32_t* position, uint8_t* current);
typedef void (*TSqlCloseRecord)(int32_t handle);
typedef uint8_t (*TSqlGetFirstDataSource)(int32_t handle, const char* index_folder);
typedef uint8_t (*TSqlScanFirstNext)(int32_t handle, uint8_t first, char* reference, int32_t size, int32_t* stamp);
typedef uint8_t (*TSqlDoneOneDoNext)(int32_t handle, char* name, int32_t size);
typedef int32_t (*TSqlGetLastError)(int32_t handle, char* text, int32_t size);
typedef void (*TSqlShutDown)(int32_t handle);
typedef int32_t (*TSqlWizard)(int32_t handle); /* bound, never called by the engine */
typedef int32_t (*TSqlReadSourceTypes)(int32_t handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELMSQL_H */
