/*
 * Gives names to fixed English messages, from general load errors through refusals by format to
 * the status texts of the load, open and save calls. Each constant is a const pointer to a string
 * literal, so a text lasts as long as the program, is ready before any code runs and can be handed
 * on without being copied or freed. Being inline, a constant is one and the same object in
 * whichever source files include the header. The texts hold no placeholders, so nothing such as a
 * file name or a size is filled in. Function names and limits are spelled out inside the literals,
 * so renaming a function or changing a limit leaves its text as it was until that is edited too.
 */
#pragma once
// Every text the library itself gives (the status message, the decoders' and the
// savers' refusals), each in one place. Texts that come from stb_image and the
// other decoding libraries are their own.
namespace imagelib::text {

// Any layer.
inline constexpr const char* kOutOfMemory = "Out of memory";
// Says only that opening failed, with neither the path nor the system's reason in it; a caller
// that wants those has to keep them itself.
inline constexpr const char* kUnableToOpen = "Unable to open file";

// The picture limits every reader keeps.
inline constexpr const char* kTooLarge = "Image too large to decode";
// About the length of the data set against the size the picture claims, where the text before it
// is about the claimed size alone.
inline constexpr const char* kTooShort = "Corrupt image: file too short for its size";

// The readers' refusals.
inline constexpr const char* kUnknownType = "Image not of any known type, or corrupt";
// Two kinds of wording run through the refusals: "Corrupt" blames the data, while "not supported"
// tells the user that the file may be sound but uses a variant that is not read. A new text should
// keep to that split, as the remedy differs: another copy of the file in the first case, another
// export of it in the second.
inline constexpr const char* kCorruptPng = "Corrupt PNG";
inline constexpr const char* kNotPng = "Not a PNG";
inline constexpr const char* kPngUnknownChunk = "PNG not supported: unknown PNG chunk type";
// These five are the bit depths the PNG standard defines, so the text fits a header that gives,
// say, 3.
inline constexpr const char* kPngDepth = "PNG not supported: 1/2/4/8/16-bit only";
inline constexpr const char* kVeryLarge = "Very large image (corrupt?)";
inline constexpr const char* kCorruptJpeg = "Corrupt JPEG";
// The JPEG standard also defines 12-bit samples, so a file refused with this text can still be a
// valid JPEG.
inline constexpr const char* kJpeg8BitOnly = "JPEG format not supported: 8-bit only";
inline constexpr const char* kCorruptGif = "Corrupt GIF";
inline constexpr const char* kCorruptBmp = "Corrupt BMP";
// The refusals of a load that refuses damaged data (kLoadRefuseDamaged), one a kind
// of patch the plain load would have made.
inline constexpr const char* kJpegEndsEarly = "Corrupt JPEG: data ends early";
inline constexpr const char* kJpegDamagedData = "Corrupt JPEG: damaged data";
inline constexpr const char* kPngEndsEarly = "Corrupt PNG: data ends early";
// IEND is the chunk that closes a PNG, after the pixel data. A file can therefore hold all its
// pixels and still lack it, which is why this has a text apart from the one for data that ends
// early.
inline constexpr const char* kPngNoEnd = "Corrupt PNG: no IEND chunk";
inline constexpr const char* kGifFrameCut = "Corrupt GIF: frame cut short";
inline constexpr const char* kBmpBad = "bad BMP";
inline constexpr const char* kBmpUnknownType = "BMP type not supported: unknown";
inline constexpr const char* kBmpCompression = "BMP type not supported: unsupported compression";
inline constexpr const char* kCorruptIco = "Corrupt ICO";
inline constexpr const char* kCorruptPsd = "Corrupt PSD";
inline constexpr const char* kPsdAlpha = "PSD type not supported: alpha channel";
inline constexpr const char* kCorruptPic = "Corrupt PIC";
inline constexpr const char* kCorruptPnm = "Corrupt PNM";
// A PNM file whose largest sample value is above 255 stores two bytes a sample; 255 still fits in
// one, 256 does not.
inline constexpr const char* kPnm16Bit = "PNM not supported: 16-bit";
inline constexpr const char* kCorruptHdr = "Corrupt HDR";
inline constexpr const char* kCorruptTga = "Corrupt TGA";
inline constexpr const char* kCorruptDds = "Corrupt DDS";
inline constexpr const char* kDdsFourCC = "DDS type not supported: FourCC";
inline constexpr const char* kDdsPixelFormat = "DDS type not supported: pixel format";
inline constexpr const char* kDdsBitCount = "DDS type not supported: bit count";
inline constexpr const char* kDdsChannelMask = "DDS type not supported: channel mask";
inline constexpr const char* kDdsVolume = "DDS type not supported: volume texture";
// A full cube map has six faces, and a DDS header flags which of them are present, so a file may
// validly hold fewer.
inline constexpr const char* kDdsPartialCube = "DDS type not supported: partial cube map";
inline constexpr const char* kCorruptApng = "Corrupt APNG";
inline constexpr const char* kCorruptAni = "Corrupt ANI";
// Reads the same as kCorruptWebp below, so the message alone does not tell which of the two
// constants was given.
inline constexpr const char* kCorruptWebpAnimation = "Corrupt WEBP";
// PCX, LBM and XCF have a "Not a" text besides the "Corrupt" one, which keeps a file of another
// type apart from a damaged file of the right type.
inline constexpr const char* kNotPcx = "Not a PCX file";
inline constexpr const char* kCorruptPcx = "Corrupt PCX";
inline constexpr const char* kUnsupportedPcx = "Unsupported PCX layout";
inline constexpr const char* kNotLbm = "Not an IFF ILBM or PBM file";
inline constexpr const char* kCorruptLbm = "Corrupt LBM";
inline constexpr const char* kUnsupportedLbm = "Unsupported LBM layout";
inline constexpr const char* kNotXcf = "Not an XCF file";
inline constexpr const char* kCorruptXcf = "Corrupt XCF";
inline constexpr const char* kXcfPrecision = "XCF precision beyond 8 bits not supported";
inline constexpr const char* kXcfCompression = "XCF compression not supported";
inline constexpr const char* kCorruptQoi = "Corrupt QOI";
inline constexpr const char* kQoiTooLarge = "QOI picture too large";
inline constexpr const char* kCorruptXpm = "Corrupt XPM";
inline constexpr const char* kXpmTooLarge = "XPM picture too large";

// The readers over decoding libraries: their own checks before and after the call.
inline constexpr const char* kCorruptWebp = "Corrupt WEBP";
inline constexpr const char* kCorruptAvif = "Corrupt AVIF";
inline constexpr const char* kCorruptJxl = "Corrupt JXL";
inline constexpr const char* kCorruptHeif = "Corrupt HEIF";
inline constexpr const char* kHeifTooLarge = "HEIF picture too large";
inline constexpr const char* kCorruptTiff = "Corrupt TIFF";
inline constexpr const char* kTiffTooLarge = "TIFF picture too large";
inline constexpr const char* kTiffUnsupported = "Unsupported TIFF variant";
inline constexpr const char* kCorruptSvg = "Corrupt SVG";
// A vector drawing has no pixel grid of its own, so without a size there is nothing to tell how
// many pixels to draw.
inline constexpr const char* kSvgNoSize = "SVG without a size";
inline constexpr const char* kSvgTooLarge = "SVG picture too large";

// The status message before any load or save of the thread.
inline constexpr const char* kStatusStart = "LoadImage initialized";

// The loaders' status texts.
inline constexpr const char* kLoadFileStart = "LoadRGBAFile() initialized";
inline constexpr const char* kLoadFileNoName = "LoadRGBAFile() failed no filename !";
inline constexpr const char* kLoadFileOutOfMemory = "LoadRGBAFile()failed out of memory !";
inline constexpr const char* kLoadMemoryStart = "LoadRGBAMemory() initialized";
// A missing buffer and a wrong size have separate texts, so a caller can tell from the message
// which of the two arguments to look at.
inline constexpr const char* kLoadMemoryNoBuffer = "LoadRGBAMemory() failed no buffer=NULL !";
inline constexpr const char* kLoadMemoryBadSize = "LoadRGBAMemory() failed wrong buffersize !";
inline constexpr const char* kLoadMemoryOutOfMemory = "LoadRGBAMemory() failed out of memory !";
inline constexpr const char* kBadLoadOptions = "Bad load options: negative box size";

// The animation loaders' status texts.
inline constexpr const char* kAnimationFileStart = "LoadRGBAAnimationFile() initialized";
inline constexpr const char* kAnimationFileNoName = "LoadRGBAAnimationFile() failed no filename !";
inline constexpr const char* kAnimationFileOutOfMemory =
    "LoadRGBAAnimationFile() failed out of memory !";
inline constexpr const char* kAnimationMemoryStart = "LoadRGBAAnimationMemory() initialized";
inline constexpr const char* kAnimationMemoryNoBuffer =
    "LoadRGBAAnimationMemory() failed no buffer=NULL !";
inline constexpr const char* kAnimationMemoryBadSize =
    "LoadRGBAAnimationMemory() failed wrong buffersize !";
inline constexpr const char* kAnimationMemoryOutOfMemory =
    "LoadRGBAAnimationMemory() failed out of memory !";
// The OpenAnimation texts run parallel to the LoadRGBAAnimation ones above and differ in the
// function they name, so a message shows which call was made.
inline constexpr const char* kOpenAnimationFileStart = "OpenAnimationFile() initialized";
inline constexpr const char* kOpenAnimationFileNoName = "OpenAnimationFile() failed no filename !";
inline constexpr const char* kOpenAnimationFileOutOfMemory =
    "OpenAnimationFile() failed out of memory !";
inline constexpr const char* kOpenAnimationMemoryStart = "OpenAnimationMemory() initialized";
inline constexpr const char* kOpenAnimationMemoryNoBuffer =
    "OpenAnimationMemory() failed no buffer=NULL !";
inline constexpr const char* kOpenAnimationMemoryBadSize =
    "OpenAnimationMemory() failed wrong buffersize !";
inline constexpr const char* kOpenAnimationMemoryOutOfMemory =
    "OpenAnimationMemory() failed out of memory !";

// SaveAnimationFile's status texts.
inline constexpr const char* kSaveAnimationStart = "SaveAnimationFile() initialized";
inline constexpr const char* kSaveAnimationNoAnimation =
    "SaveAnimationFile() failed (animation=NULL) !";
inline constexpr const char* kSaveAnimationNoFrames = "SaveAnimationFile() failed (frameCount<1) !";
// 32 bits are 4 bytes a pixel, so the 1- and 2-byte pixels that the still-image texts allow are
// ruled out here.
inline constexpr const char* kSaveAnimationBadFrame =
    "SaveAnimationFile() failed (frames must be 32-bit images) !";
inline constexpr const char* kSaveAnimationSizesDiffer =
    "SaveAnimationFile() failed frames of different sizes !";
inline constexpr const char* kSaveAnimationNoName = "SaveAnimationFile() failed (filename=NULL) !";
inline constexpr const char* kSaveAnimationUnknownExtension =
    "SaveAnimationFile() failed unknown file extension !";
// Differs from the unknown extension above: here the format is a known one, but the library was
// built without it.
inline constexpr const char* kSaveAnimationNotInBuild =
    "SaveAnimationFile() failed format not in this build !";
inline constexpr const char* kSaveAnimationTooLarge =
    "SaveAnimationFile() failed image too large for the format !";
inline constexpr const char* kSaveAnimationOutOfMemory =
    "SaveAnimationFile() failed out of memory !";
inline constexpr const char* kSaveAnimationWriteFailed =
    "SaveAnimationFile() failed to write file !";

// SaveImageFile's status texts.
inline constexpr const char* kSaveImageStart = "SaveImageFile() initialized";
inline constexpr const char* kSaveImageNoImage = "SaveImageFile() failed (image=NULL) !";
// The brackets hold the condition that failed, not the one demanded: the text belongs to a header
// mark other than 7. The width and height texts below read the same way, so "(width<1)" goes with
// a width of 0 and not of 1.
inline constexpr const char* kSaveImageBadMark = "SaveImageFile() failed no (img->hdr != 7) !";
// Here the brackets hold what is demanded instead. The unit is bytes a pixel, not bits, as in
// PixelRows: 1, 2 or 4 bytes are 8, 16 or 32 bits.
inline constexpr const char* kSaveImageBadBpp = "SaveImageFile() failed (bpp must be 1,2 or 4) !";
inline constexpr const char* kSaveImageBadWidth = "SaveImageFile() failed (width<1) !";
inline constexpr const char* kSaveImageBadHeight = "SaveImageFile() failed (height<1) !";
inline constexpr const char* kSaveImageNoName = "SaveImageFile() failed (filename=NULL) !";
inline constexpr const char* kSaveImageUnknownExtension =
    "SaveImageFile() failed unknown file extension !";
inline constexpr const char* kSaveImageNotInBuild =
    "SaveImageFile() failed format not in this build !";
// A limit of the file format and not of memory or of the readers: JPEG, for one, keeps width and
// height in 16-bit fields, so 65535 is the most it can record.
inline constexpr const char* kSaveImageTooLarge =
    "SaveImageFile() failed image too large for the format !";
inline constexpr const char* kSaveImageOutOfMemory = "SaveImageFile() failed out of memory !";
inline constexpr const char* kSaveImageWriteFailed = "SaveImageFile() failed to write file !";
// The PNG savers' status texts.
inline constexpr const char* kSavePngStart = "SavePNGFile initialized";
inline constexpr const char* kSavePngNoImage = "SavePNGFile() failed (image=NULL) !";
inline constexpr const char* kSavePngBadHeader = "SavePNGFile() failed no (img->hdr != 7) !";
inline constexpr const char* kSavePngBadBpp = "SavePNGFile() failed (bpp must be 1,2 or 4) !";
inline constexpr const char* kSavePngBadWidth = "SavePNGFile() failed (width<1) !";
inline constexpr const char* kSavePngBadHeight = "SavePNGFile() failed (height<1) !";
inline constexpr const char* kSavePngNoName = "SavePNGFile() failed (filename=NULL) !";
inline constexpr const char* kSavePngOutOfMemory = "SavePNGFile() out of memory !";
inline constexpr const char* kSavePngWriteFailed = "SavePNGFile() failed to write file !";
// The SaveBuffer32PNGFile texts have no counterpart to the header mark and bpp ones above: they
// speak of a bare buffer, whose name already fixes 32 bits a pixel.
inline constexpr const char* kSaveBufferStart = "SaveBuffer32PNGFile() initialized";
inline constexpr const char* kSaveBufferNoPixels = "SaveBuffer32PNGFile() failed (buffer=NULL) !";
inline constexpr const char* kSaveBufferBadWidth = "SaveBuffer32PNGFile() failed (width<1) !";
inline constexpr const char* kSaveBufferBadHeight = "SaveBuffer32PNGFile() failed (height<1) !";
inline constexpr const char* kSaveBufferNoName = "SaveBuffer32PNGFile() failed (filename=NULL) !";
inline constexpr const char* kSaveBufferOutOfMemory = "SaveBuffer32PNGFile() out of memory !";
inline constexpr const char* kSaveBufferWriteFailed =
    "SaveBuffer32PNGFile() failed to write file !";

}  // namespace imagelib::text
