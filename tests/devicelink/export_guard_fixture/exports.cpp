// Not built: the export guard check reads it and must refuse the last three
// definitions and the missing one.
extern "C" {

DL_API int DL_CALL Guarded(int* out) {
  return guarded<int>(2, [&] { return work(out); });
}

DL_API unsigned char DL_CALL GuardedWithChecks(const char* text, int length) {
  if (text == nullptr || length < 0) return CODE_ERROR;  // "{ not a body }"
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    if (length == 0) return CODE_OK;
    return parse(text, length) ? CODE_OK : CODE_ERROR;
  });
}

DL_API void DL_CALL GuardedVoid(void) {
  guarded_void([] { release(); });
}

DL_API int DL_CALL Constant(void) { return 0; }

DL_API int DL_CALL Unguarded(int* out) { return work(out); }

DL_API int DL_CALL CallInCheck(int* out) {
  if (current().ready != 1) return 2;
  return guarded<int>(2, [&] { return work(out); });
}

DL_API int DL_CALL WorkAfterGuard(int* out) {
  const int result = guarded<int>(2, [&] { return work(out); });
  log_result(result);
  return result;
}

}  // extern "C"

DL_EXPORT_ALIAS(int, Second, Guarded, (int* out), (out))
