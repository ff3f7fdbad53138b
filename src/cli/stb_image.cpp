// SPDX-License-Identifier: GPL-3.0-or-later
// The stb_image decoder, compiled once for the formats `encode` reads besides JPEG (which goes
// through libjpeg, as it can scale while decoding) and PNG (libpng). Formats left out are not
// parsed at all.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_ONLY_TGA
// Messages a user can read ("Corrupt PNG") instead of terse codes ("bad zlib header").
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
