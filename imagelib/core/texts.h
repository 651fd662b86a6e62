#pragma once
// Every text the library itself gives (the status message, the decoders' and the
// savers' refusals), each in one place. Texts that come from stb_image are its own.
namespace imagelib::text {

// Any layer.
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kUnableToOpen = "Unable to open file";

// The picture limits every reader keeps.
inline constexpr const char* kTooLarge = "Image too large to decode";
inline constexpr const char* kTooShort = "Corrupt image: file too short for its size";

// The readers' refusals.
inline constexpr const char* kUnknownType = "Image not of any known type, or corrupt";
inline constexpr const char* kCorruptPng = "Corrupt PNG";
inline constexpr const char* kCorruptJpeg = "Corrupt JPEG";
inline constexpr const char* kJpeg8BitOnly = "JPEG format not supported: 8-bit only";
inline constexpr const char* kCorruptGif = "Corrupt GIF";
inline constexpr const char* kCorruptBmp = "Corrupt BMP";
inline constexpr const char* kCorruptPsd = "Corrupt PSD";
inline constexpr const char* kPsdAlpha = "PSD type not supported: alpha channel";
inline constexpr const char* kCorruptPic = "Corrupt PIC";
inline constexpr const char* kCorruptPnm = "Corrupt PNM";
inline constexpr const char* kPnm16Bit = "PNM not supported: 16-bit";
inline constexpr const char* kCorruptHdr = "Corrupt HDR";
inline constexpr const char* kCorruptTga = "Corrupt TGA";
inline constexpr const char* kCorruptDds = "Corrupt DDS";
inline constexpr const char* kDdsFourCC = "DDS type not supported: FourCC";
inline constexpr const char* kDdsPixelFormat = "DDS type not supported: pixel format";
inline constexpr const char* kDdsBitCount = "DDS type not supported: bit count";
inline constexpr const char* kDdsChannelMask = "DDS type not supported: channel mask";
inline constexpr const char* kDdsVolume = "DDS type not supported: volume texture";
inline constexpr const char* kDdsPartialCube = "DDS type not supported: partial cube map";

// The loaders' status texts.
inline constexpr const char* kLoadFileStart = "LoadRGBAFile() initialized";
inline constexpr const char* kLoadFileNoName = "LoadRGBAFile() failed no filename !";
inline constexpr const char* kLoadFileOutOfMemory = "LoadRGBAFile()failed out of memory !";
inline constexpr const char* kLoadMemoryStart = "LoadRGBAMemory() initialized";
inline constexpr const char* kLoadMemoryNoBuffer = "LoadRGBAMemory() failed no buffer=NULL !";
inline constexpr const char* kLoadMemoryBadSize = "LoadRGBAMemory() failed wrong buffersize !";
inline constexpr const char* kLoadMemoryOutOfMemory = "LoadRGBAMemory() failed out of memory !";

}  // namespace imagelib::text
