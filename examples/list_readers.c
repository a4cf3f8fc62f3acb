/* Lists the fingerprint card readers present, through the public API only. */
#include <dactyllink/dactyllink.h>
#include <stdio.h>

int main(void) {
  wchar_t paths[8][DL_DEVICE_PATH_CHARS];
  int count = 0;
  int found = ExtractDevicePath(L"kest", L"finger_module", paths, 8, &count);
  if (found == 0) {
    fprintf(stderr, "the device list could not be read\n");
    return 1;
  }
  printf("%d reader(s)\n", count);
  for (int i = 0; i < count; ++i) printf("%ls\n", paths[i]);
  return 0;
}
