// MP3 audio files (format 60): what is indexed of them is their name and
// their tag. At open a short text is built in the memory image: "MP3: " and a
// readable form of the file name, then the title, artist, album, year,
// comment and genre of the ID3 tag, one per line. A version 1 tag at the end
// of the file is used when present, and a version 2.3 or 2.4 tag at its
// start fills what it leaves out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

namespace plat {
class File;
}

// The tag fields, one record per conversion; `mark` is "TAG" when a tag was
// found.
struct TMp3Tag {
  ShortString mark;     // 3
  ShortString title;    // 30
  ShortString artist;   // 30
  ShortString album;    // 30
  ShortString year;     // 4
  ShortString comment;  // 30
  ShortString genre;    // 30
  ShortString band;       // 30, the album artist when it differs (version 2 only)
  ShortString copyright;  // 30 (version 2 only)
  uint8_t genre_number = 12;
};

// The open step of format 60: the text of the open file into the image;
// false only when no text at all was produced.
bool Mp3_Convert();

// The text (at most 255 characters) of the file `file` named `path`; sets
// DocumentTitle to the tag's title, else to the readable name.
void Mp3_Read_Tags(std::string_view path, plat::File& file, std::string& text);
// The file name without folders, a blank put between a lower-case and an
// upper-case letter run together ("TwoWords.mp3" -> "Two Words.mp3").
ShortString Mp3_Readable_Name(std::string_view path);
// The last 128 bytes of a file as a version 1 tag.
void Mp3_Read_V1(const uint8_t (&bytes)[128], TMp3Tag& tag);
// A version 2.3 or 2.4 tag at the start of the file (marked "TAG" when it
// loads): fills the fields a version 1 tag left empty, and those only
// version 2 has (comment frame, album artist, copyright).
void Mp3_Read_V2(plat::File& file, TMp3Tag& tag);
// A genre as version 2 writes it: "(17)", "17" or "(17)Rock" by number in
// the list, else the text as written.
ShortString Mp3_Genre_Text(std::string_view text);
// The name of a genre number (0..114); empty beyond.
std::string_view Mp3_Genre_Name(uint8_t number);

}  // namespace kelm
