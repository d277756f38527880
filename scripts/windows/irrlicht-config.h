/* The engine as the Windows player needs it, forced in before the engine's own IrrCompileConfig.h
 * when the engine is cross-built (scripts/windows/deps.sh): loaders, writers, archives and devices
 * the player never uses are left out, which keeps a published presentation small. What stays: the
 * Win32 device; Direct3D 9, OpenGL, Burning's Video and the software driver; the GUI (debug console,
 * bitmap fonts); every image loader (a document may name any image the Linux player reads) and the
 * writers of captures and of the tests' fixtures (PNG, BMP, TGA, PCX, PPM); the mesh loaders the
 * tools embed (3DS, B3D, .irrmesh, MD2, MS3D, OBJ, X). */
#define NO_IRR_COMPILE_WITH_CONSOLE_DEVICE_
#define NO_IRR_COMPILE_WITH_WINDOWS_CE_DEVICE_
#define NO_IRR_COMPILE_WITH_DIRECTINPUT_JOYSTICK_
#define NO_IRR_COMPILE_WITH_JOYSTICK_EVENTS_
#define NO_IRR_COMPILE_WITH_ZIP_ENCRYPTION_
#define NO_IRR_COMPILE_WITH_BZIP2_
#define NO_IRR_COMPILE_WITH_BSP_LOADER_
#define NO_IRR_COMPILE_WITH_COLLADA_LOADER_
#define NO_IRR_COMPILE_WITH_CSM_LOADER_
#define NO_IRR_COMPILE_WITH_DMF_LOADER_
#define NO_IRR_COMPILE_WITH_HALFLIFE_LOADER_
#define NO_IRR_COMPILE_WITH_LMTS_LOADER_
#define NO_IRR_COMPILE_WITH_LWO_LOADER_
#define NO_IRR_COMPILE_WITH_MD3_LOADER_
#define NO_IRR_COMPILE_WITH_MY3D_LOADER_
#define NO_IRR_COMPILE_WITH_OCT_LOADER_
#define NO_IRR_COMPILE_WITH_OGRE_LOADER_
#define NO_IRR_COMPILE_WITH_PLY_LOADER_
#define NO_IRR_COMPILE_WITH_SMF_LOADER_
#define NO_IRR_COMPILE_WITH_STL_LOADER_
#define NO_IRR_COMPILE_WITH_IRR_SCENE_LOADER_
#define NO_IRR_COMPILE_WITH_IRR_WRITER_
#define NO_IRR_COMPILE_WITH_COLLADA_WRITER_
#define NO_IRR_COMPILE_WITH_OBJ_WRITER_
#define NO_IRR_COMPILE_WITH_PLY_WRITER_
#define NO_IRR_COMPILE_WITH_STL_WRITER_
#define NO_IRR_COMPILE_WITH_PSD_WRITER_
#define NO_IRR_COMPILE_WITH_JPG_WRITER_
#define NO__IRR_COMPILE_WITH_ZIP_ARCHIVE_LOADER_
#define NO__IRR_COMPILE_WITH_MOUNT_ARCHIVE_LOADER_
#define NO__IRR_COMPILE_WITH_PAK_ARCHIVE_LOADER_
#define NO__IRR_COMPILE_WITH_NPK_ARCHIVE_LOADER_
#define NO__IRR_COMPILE_WITH_TAR_ARCHIVE_LOADER_
#define NO__IRR_COMPILE_WITH_WAD_ARCHIVE_LOADER_
