# Every file format, one row each (the functions are in ImagelibFormats.cmake).
# The rows' order is the order the readers' signatures are tried; TGA, which has
# no signature, comes last.
#
#   imagelib_format(name
#     [OPTION FAST|ON]          FAST: built with the fast codec libraries;
#                               ON: an option IMAGELIB_WITH_<NAME>, on by default
#                               where the codec libraries are. None: always built.
#     [PACKAGES pkg-config modules...]   what the row's sources link
#     [READER symbol sources...]         the reader (sources below imagelib/)
#     [WITHOUT reader [encoder]]         what serves the format with the option off
#     [ENCODER function sources...]      the encoder
#     [ALPHA] [MAX_SIDE n]               what the encoder's files can store
#     [EXTENSIONS ext...]                the file name extensions, the first the usual one
#     [TITLE text])                      what the option reads
#
# A row served by stb_image (decode/stb_readers.cpp) names its reader alone.
# Each row gives an always-defined macro IMAGELIB_WITH_<NAME> (0 or 1) to every
# target, and a line in the lists of imagelib/formats.h.

imagelib_format(png OPTION FAST PACKAGES libdeflate
  READER kPngReader decode/png_reader.cpp decode/png_rows.cpp
  WITHOUT kStbPngReader EncodePng
  ENCODER EncodePng encode/png_encoder.cpp ALPHA
  EXTENSIONS png)
imagelib_format(jpeg OPTION FAST PACKAGES libturbojpeg libjpeg
  READER kTurboJpegReader decode/turbojpeg_reader.cpp decode/jpeg_rows.cpp
  WITHOUT kStbJpegReader
  ENCODER EncodeJpeg encode/jpeg_encoder.cpp MAX_SIDE 65535
  EXTENSIONS jpg jpeg)
imagelib_format(bmp READER kBmpReader decode/bmp_dib.cpp decode/bmp_reader.cpp
  ENCODER EncodeBmp encode/simple_encoders.cpp ALPHA
  EXTENSIONS bmp)
imagelib_format(gif READER kGifReader decode/gif_blocks.cpp decode/gif_lzw.cpp
  decode/gif_decoder.cpp decode/gif_reader.cpp decode/gif_frames.cpp
  ENCODER EncodeGif encode/gif_encoder.cpp ALPHA MAX_SIDE 65535
  EXTENSIONS gif)
imagelib_format(psd READER kStbPsdReader EXTENSIONS psd)
imagelib_format(pic READER kStbPicReader EXTENSIONS pic)
imagelib_format(pnm READER kStbPnmReader EXTENSIONS ppm pgm pnm)
imagelib_format(hdr READER kStbHdrReader EXTENSIONS hdr)
imagelib_format(dds READER kDdsReader decode/dds_reader.cpp EXTENSIONS dds)
imagelib_format(ico READER kIcoReader decode/ico_reader.cpp
  ENCODER EncodeIco encode/ico_encoder.cpp ALPHA MAX_SIDE 65535
  EXTENSIONS ico cur)
imagelib_format(ani READER kAniReader decode/ani_reader.cpp EXTENSIONS ani)
imagelib_format(pcx READER kPcxReader decode/pcx_reader.cpp EXTENSIONS pcx)
imagelib_format(lbm READER kLbmReader decode/lbm_reader.cpp EXTENSIONS lbm iff)
imagelib_format(xcf READER kXcfReader decode/xcf_reader.cpp EXTENSIONS xcf)
imagelib_format(webp OPTION ON PACKAGES libwebp libwebpdemux libwebpmux TITLE "WebP through libwebp"
  READER kWebpReader decode/webp_reader.cpp decode/webp_frames.cpp decode/webp_text.cpp
  ENCODER EncodeWebp encode/webp_encoder.cpp encode/webp_animation_encoder.cpp
  encode/webp_text.cpp ALPHA MAX_SIDE 16383
  EXTENSIONS webp)
imagelib_format(avif OPTION ON PACKAGES libavif TITLE "AVIF through libavif"
  READER kAvifReader decode/avif_reader.cpp decode/avif_frames.cpp decode/avif_text.cpp
  ENCODER EncodeAvif encode/avif_encoder.cpp encode/avif_sequence_encoder.cpp ALPHA MAX_SIDE 65536
  EXTENSIONS avif)
imagelib_format(jxl OPTION ON PACKAGES libjxl TITLE "JPEG XL through libjxl"
  READER kJxlReader decode/jxl_reader.cpp decode/jxl_text.cpp
  ENCODER EncodeJxl encode/jxl_encoder.cpp ALPHA MAX_SIDE 1073741824
  EXTENSIONS jxl)
imagelib_format(heif OPTION ON PACKAGES libheif TITLE "HEIC/HEIF through libheif"
  READER kHeifReader decode/heif_reader.cpp
  EXTENSIONS heic heif)
imagelib_format(tiff OPTION ON PACKAGES libtiff-4 TITLE "TIFF through libtiff"
  READER kTiffReader decode/tiff_reader.cpp
  ENCODER EncodeTiff encode/tiff_encoder.cpp ALPHA MAX_SIDE 1048576
  EXTENSIONS tif tiff)
imagelib_format(qoi OPTION ON TITLE "QOI through the format's reference qoi.h (header only)"
  READER kQoiReader decode/qoi_reader.cpp
  ENCODER EncodeQoi encode/qoi_encoder.cpp ALPHA
  EXTENSIONS qoi)
imagelib_format(xpm OPTION ON PACKAGES xpm TITLE "XPM through libXpm"
  READER kXpmReader decode/xpm_reader.cpp
  EXTENSIONS xpm)
imagelib_format(svg OPTION ON PACKAGES librsvg-2.0 cairo TITLE "SVG through librsvg"
  READER kSvgReader decode/svg_reader.cpp
  EXTENSIONS svg)
imagelib_format(tga READER kStbTgaReader
  ENCODER EncodeTga encode/tga_encoder.cpp ALPHA MAX_SIDE 65535
  EXTENSIONS tga)

# A codec library that serves no format of its own: zlib deflates the PNG
# writer's strips of rows on several threads, and inflates XCF's zlib tiles.
imagelib_codec_library(lcms2 PACKAGES lcms2 TITLE "colour profiles converted to sRGB through lcms2"
  SOURCES decode/colour_profile.cpp decode/colour_transform.cpp)
imagelib_codec_library(zlib PACKAGES zlib TITLE "zlib-compressed XCF tiles through zlib"
  SOURCES encode/png_deflate.cpp encode/png_deflate_joint.cpp encode/png_run_deflate.cpp
          encode/png_filter.cpp)
