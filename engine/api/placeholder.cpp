// Replaced by the export families.
extern "C" __attribute__((visibility("default"))) void Init_Instance() {}
