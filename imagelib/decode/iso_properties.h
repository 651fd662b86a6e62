#pragma once
// The item properties of an ISO base media file (AVIF, HEIF) that belong to its
// primary item: its transforms (irot, imir), its colour (colr), and the rest.
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Calls visit(type, body) for each property associated with the primary item, in
// the order its association lists them, until visit returns false. A file whose
// boxes do not add up gives none.
template <class Visit>
void ForEachPrimaryProperty(Bytes bytes, Visit&& visit);

// What the template walks over: the primary item's property bodies, by index.
struct IsoItems {
    uint32_t primary = 0;
    Bytes properties;    // ipco's body
    Bytes associations;  // ipma's body
};
IsoItems FindIsoItems(Bytes bytes);
// The property at (1-based) `index` of ipco: false when there is none.
bool IsoProperty(Bytes properties, uint32_t index, Bytes& type, Bytes& body);
// The primary item's property indexes (at most 255 of them): their count.
int PrimaryPropertyIndexes(const IsoItems& items, uint32_t (&indexes)[255]);

template <class Visit>
void ForEachPrimaryProperty(Bytes bytes, Visit&& visit) {
    const IsoItems items = FindIsoItems(bytes);
    uint32_t indexes[255];
    const int count = PrimaryPropertyIndexes(items, indexes);
    for (int k = 0; k < count; ++k) {
        Bytes type, body;
        if (IsoProperty(items.properties, indexes[k], type, body) && !visit(type, body)) return;
    }
}

}  // namespace imagelib::decode
