// For the files of host/resources only: the record of the bitmaps the icon reader made, so the
// service frees only those.
#pragma once

class BaseBitmap;

namespace host::resource_detail
{
// Frees a bitmap made by DecodeTiff or CopyBitmap; anything else is left alone rather than freed
// twice.
void FreeOwnBitmap(BaseBitmap* bmp);
} // namespace host::resource_detail
