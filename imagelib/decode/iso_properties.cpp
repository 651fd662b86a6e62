/*
 * Finds the primary item's properties in two steps. FindIsoItems walks the nested boxes and keeps
 * views into the caller's bytes, which must therefore outlive the result. PrimaryPropertyIndexes
 * then turns the association list into indexes, and IsoProperty resolves each by counting boxes.
 */
#include "imagelib/decode/iso_properties.h"

#include "imagelib/decode/metadata_walk.h"

namespace imagelib::decode {

IsoItems FindIsoItems(Bytes bytes) {
    IsoItems items;
    WalkIsoBoxes(bytes, [&](Bytes type, Bytes body) {
        if (!IsType(type, "meta") || body.size() < 4) return true;
        WalkIsoBoxes(body.subspan(4), [&](Bytes inner, Bytes content) {
            // Version 0 stores a 16-bit item ID, later ones 32 bits; a body too short for the
            // latter gives 0.
            if (IsType(inner, "pitm") && content.size() >= 6)
                items.primary = content[0] == 0 ? Big16(&content[4])
                                                : (content.size() >= 8 ? Big32(&content[4]) : 0);
            if (IsType(inner, "iprp"))
                WalkIsoBoxes(content, [&](Bytes box, Bytes boxBody) {
                    if (IsType(box, "ipco")) items.properties = boxBody;
                    // The first ipma wins, while a later ipco replaces an earlier one.
                    if (IsType(box, "ipma") && items.associations.empty())
                        items.associations = boxBody;
                    return true;
                });
            return true;
        });
        return false;
    });
    return items;
}

bool IsoProperty(Bytes properties, uint32_t index, Bytes& type, Bytes& body) {
    uint32_t n = 0;
    bool found = false;
    WalkIsoBoxes(properties, [&](Bytes t, Bytes b) {
        // Counting before comparing makes the first box 1, so index 0 matches no box.
        if (++n != index) return true;
        type = t, body = b, found = true;
        return false;
    });
    return found;
}

// ipma: version and flags, an entry count, then per item its ID (16 bits, 32 from
// version 1), a count and that many indexes (7 bits, 15 with flag 1; the top bit
// marks an essential property).
int PrimaryPropertyIndexes(const IsoItems& items, uint32_t (&indexes)[255]) {
    const Bytes ipma = items.associations;
    if (ipma.size() < 8) return 0;
    const bool longIds = ipma[0] >= 1, longIndex = (ipma[3] & 1) != 0;
    const uint32_t entries = Big32(&ipma[4]);
    std::size_t at = 8;
    for (uint32_t e = 0; e < entries; ++e) {
        // The ID plus its count byte. Each advance is checked first, so `at` never passes the end
        // and the unsigned subtraction cannot wrap.
        if (ipma.size() - at < (longIds ? 5u : 3u)) return 0;
        const uint32_t item = longIds ? Big32(&ipma[at]) : Big16(&ipma[at]);
        at += longIds ? 4 : 2;
        const uint32_t count = ipma[at++];
        const std::size_t each = longIndex ? 2 : 1;
        if (ipma.size() - at < count * each) return 0;
        if (item != items.primary) {
            at += count * each;
            continue;
        }
        // The count came from one byte, so it fits the 255 slots. The mask drops the essential
        // bit: 0x83 gives index 3.
        for (uint32_t k = 0; k < count; ++k, at += each)
            indexes[k] = longIndex ? Big16(&ipma[at]) & 0x7FFFu : ipma[at] & 0x7Fu;
        return int(count);
    }
    return 0;
}

}  // namespace imagelib::decode
