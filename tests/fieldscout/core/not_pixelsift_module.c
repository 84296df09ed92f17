/* Modules named like PixelSift that are none: with its export giving no root object
   (VL_ROOTLESS), or without the export. Plain C, so that the loader can unload them again. */
#define VL_EXPORT_C __attribute__((visibility("default")))

#ifdef VL_ROOTLESS
VL_EXPORT_C int PSF_GetInstance(void** instance);
int PSF_GetInstance(void** instance) {
  if (instance) *instance = 0;
  return 0;
}
#else
VL_EXPORT_C int NotPixelSift(void);
int NotPixelSift(void) { return 1; }
#endif
