// Reading LANGUAGE.RA, the BBS's table of language slots, into a LanguageList. Shared by the
// door (its language list at start-up) and SETUP (merging the BBS's languages into its own).
//
// LANGUAGE.RA is a sequence of 466-byte records, one per slot, in the shape of LanguageEntry.
// A slot is taken when its name is not empty and bit 0 of its byte at offset 21 (the
// "available" flag) is set; the entry then gets the slot's 1-based position in the file as
// its Number (every slot counts, taken or not).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/language.h"
#include "common/result.h"
#include "platform/dos.h"

namespace qb {

constexpr size_t kLanguageRecordSize = LanguageEntry::kSize;  // 466

// Empties `out` (creating it when it does not exist) and appends the available slots of the
// file at `path` (cut to 79 characters), opened with the default open mode (read access alone
// when this process may not write the file: OpenForReading). True on failure:
// the file cannot be opened, a read fails or ends inside a record, or the close fails. After a
// failure `out` holds the slots read before it.
[[nodiscard]] FailureFlag ReadLanguageFile(Dos& dos, std::string_view path, LanguageList& out);

// Appends the LANGUAGE.RA record `record` (exactly 466 bytes) to `out` when its slot is taken,
// with `slot` (its 1-based position in the file) as its Number. True on failure: a record of
// another size, or the list refuses the append.
[[nodiscard]] FailureFlag AddLanguageSlot(LanguageList& out, std::span<const uint8_t> record,
                                          uint8_t slot);
// AddLanguageSlot for each record of a whole LANGUAGE.RA image, appended to `out` as it is.
// True on failure (a partial record at the end, or a refused append); the slots before it
// stay appended.
[[nodiscard]] FailureFlag ParseLanguageFile(std::span<const uint8_t> file, LanguageList& out);

}  // namespace qb
