/*
 * Turns an MP3 file into a short text for the reader's memory image. Mp3_Convert takes the open
 * file and its path from the shared ReaderState, and Mp3_Read_Tags builds the text: a name line
 * made from the path, then a labelled line for each tag field that is not empty, with 0x0E as the
 * line end. Mp3_Read_V1 gets the last 128 bytes first and resets the record; Mp3_Read_V2 has to
 * follow, since it fills just the gaps. DocumentTitle is set along the way, and the text is cut to
 * 255 characters before it is appended.
 */
#include "engine/input/readers/data/mp3_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/core/code_pages/charset.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/data/id3v2_tag.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

constexpr size_t kTextMax = 255;
constexpr size_t kTitleMax = 150;
constexpr size_t kV1Size = 128;

// The ID3 version 1 genres, with the common extension from 80 on.
constexpr std::string_view kGenres[] = {"Blues",
                                        "Classic Rock",
                                        "Country",
                                        "Dance",
                                        "Disco",
                                        "Funk",
                                        "Grunge",
                                        "Hip-Hop",
                                        "Jazz",
                                        "Metal",
                                        "New Age",
                                        "Oldies",
                                        "Other",
                                        "Pop",
                                        "R&B",
                                        "Rap",
                                        "Reggae",
                                        "Rock",
                                        "Techno",
                                        "Industrial",
                                        "Alternative",
                                        "Ska",
                                        "Death Metal",
                                        "Pranks",
                                        "Soundtrack",
                                        "Euro-Techno",
                                        "Ambient",
                                        "Trip-Hop",
                                        "Vocal",
                                        "Jazz+Funk",
                                        "Fusion",
                                        "Trance",
                                        "Classical",
                                        "Instrumental",
                                        "Acid",
                                        "House",
                                        "Game",
                                        "Sound Clip",
                                        "Gospel",
                                        "Noise",
                                        "AlternRock",
                                        "Bass",
                                        "Soul",
                                        "Punk",
                                        "Space",
                                        "Meditative",
                                        "Instrumental Pop",
                                        "Instrumental Rock",
                                        "Ethnic",
                                        "Gothic",
                                        "Darkwave",
                                        "Techno-Industrial",
                                        "Electronic",
                                        "Pop-Folk",
                                        "Eurodance",
                                        "Dream",
                                        "Southern Rock",
                                        "Comedy",
                                        "Cult",
                                        "Gangsta",
                                        "Top 40",
                                        "Christian Rap",
                                        "Pop/Funk",
                                        "Jungle",
                                        "Native American",
                                        "Cabaret",
                                        "New Wave",
                                        "Psychadelic",
                                        "Rave",
                                        "Showtunes",
                                        "Trailer",
                                        "Lo-Fi",
                                        "Tribal",
                                        "Acid Punk",
                                        "Acid Jazz",
                                        "Polka",
                                        "Retro",
                                        "Musical",
                                        "Rock & Roll",
                                        "Hard Rock",
                                        "Folk",
                                        "Folk-Rock",
                                        "National Folk",
                                        "Swing",
                                        "Fast Fusion",
                                        "Bebob",
                                        "Latin",
                                        "Revival",
                                        "Celtic",
                                        "Bluegrass",
                                        "Avantgarde",
                                        "Gothic Rock",
                                        "Progressive Rock",
                                        "Psychedelic Rock",
                                        "Symphonic Rock",
                                        "Slow Rock",
                                        "Big Band",
                                        "Chorus",
                                        "Easy Listening",
                                        "Acoustic",
                                        "Humour",
                                        "Speech",
                                        "Chanson",
                                        "Opera",
                                        "Chamber Music",
                                        "Sonata",
                                        "Symphony",
                                        "Booty Bass",
                                        "Primus",
                                        "Porn Groove",
                                        "Satire",
                                        "Slow Jam",
                                        "Club",
                                        "Tango",
                                        "Samba"};
// A genre number is the index into the table, so a dropped or doubled entry would shift the names
// after it. The check catches a wrong count but not a wrong order.
static_assert(std::size(kGenres) == 115);

// A tag field: cut at its first NUL (fields are NUL-padded), bytes that
// would be reader codes made blanks, trailing blanks removed.
ShortString Field(const uint8_t* p, size_t n) {
  std::string s;
  // The reader codes 0x0E (line end) and 0x1A (end of text) are below 32, so a raw one inside a
  // field would split or end the text. The bytes 'a', 0x1A, 'b' become "a b". A full field has no
  // NUL, which is why the loop also stops at n.
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += p[i] < 32 ? ' ' : static_cast<char>(p[i]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return ShortString(s);
}

ShortString Cut(const ShortString& s, size_t n) { return ShortString(s.view().substr(0, n)); }

// The range follows ASCII from 'A' to 'z' and so takes in the six characters between 'Z' and 'a',
// the underscore among them. Mp3_Readable_Name counts these as both upper and lower case.
bool In_Name_Range(char c) { return c >= 'A' && c <= 'z'; }

}  // namespace

std::string_view Mp3_Genre_Name(uint8_t number) {
  return number < std::size(kGenres) ? kGenres[number] : std::string_view();
}

ShortString Mp3_Readable_Name(std::string_view path) {
  const size_t slash = path.find_last_of("\\/:");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string out;
  // Starts as a character outside the name range, so no blank is put before the first letter.
  char previous = '.';
  for (char c : name) {
    // In "TwoWords" the W is upper case and the o before it lower case, so a blank goes between
    // them. Both tests work by exclusion, which lets "_" pass as either case: "abc_def" becomes
    // "abc _def" and "a_B" becomes "a _ B". Digits and bytes above 127 are outside the range and
    // cause no blank, so "song2Go" stays as it is.
    const bool upper_case = In_Name_Range(c) && !(c >= 'a' && c <= 'z');
    const bool previous_lower = In_Name_Range(previous) && !(previous >= 'A' && previous <= 'Z');
    if (upper_case && previous_lower) out += ' ';
    out += c;
    previous = c;
  }
  return ShortString(out);
}

void Mp3_Read_V1(const uint8_t (&b)[128], TMp3Tag& tag) {
  // The record is reset before the mark is checked, so anything read into it earlier is lost and a
  // file without this tag leaves the fields empty.
  tag = TMp3Tag();
  if (std::memcmp(b, "TAG", 3) != 0) return;
  tag.mark = "TAG";
  tag.title = Field(b + 3, 30);
  tag.artist = Field(b + 33, 30);
  tag.album = Field(b + 63, 30);
  tag.year = Field(b + 93, 4);
  // A version 1.1 tag keeps a track number behind a NUL in the last two comment bytes; Field stops
  // at that NUL, so the number does not get into the text.
  tag.comment = Field(b + 97, 30);
  tag.genre_number = b[127];
  tag.genre = ShortString(Mp3_Genre_Name(tag.genre_number));
}

ShortString Mp3_Genre_Text(std::string_view text) {
  // "(17)", "17" and "(17)Rock" (version 3) name list genres by number;
  // "(RX)" and "(CR)" are the two named refinements.
  std::string_view t = text;
  std::string named;
  // Each pass takes one "(...)" off the front and keeps the last name found, so "(4)(17)" gives
  // "Rock". A doubled bracket ends the loop at once: "((17)" is returned as written.
  while (t.size() >= 3 && t[0] == '(' && t[1] != '(') {
    const size_t close = t.find(')');
    if (close == std::string_view::npos) break;
    const std::string_view code = t.substr(1, close - 1);
    std::string name;
    // At most three digits reach stoi, so it cannot overflow, and the limit of 255 keeps the cast
    // from wrapping: 300 would otherwise become 44, "Space". A code without a name is still
    // removed from the text.
    if (code == "RX") name = "Remix";
    else if (code == "CR") name = "Cover";
    else if (!code.empty() && code.size() <= 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
      name = std::string(Mp3_Genre_Name(static_cast<uint8_t>(std::min(255, std::stoi(std::string(code))))));
    if (!name.empty()) named = name;
    t.remove_prefix(close + 1);
  }
  if (!t.empty()) {
    if (t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return ShortString(Mp3_Genre_Name(static_cast<uint8_t>(std::min(255, std::stoi(std::string(t))))));
    return ShortString(t);  // a refinement after the number is the genre as written
  }
  return ShortString(named);
}

void Mp3_Read_V2(plat::File& file, TMp3Tag& tag) {
  Tid3v2tag v2;
  // From 0x100 up the tag is not used, and the record stays as version 1 left it. Lower results
  // are let through although they need not be 0; header flags alone do not stop a tag.
  if (v2.Load(file, 0) >= 0x100) return;
  // Fields a version 1 tag left empty are filled: version 2 texts are
  // longer and carry what version 1 has no room for.
  const auto fill = [&](ShortString& field, std::initializer_list<std::string_view> ids, size_t width) {
    if (!field.empty()) return;
    ShortString t;
    for (std::string_view id : ids)
      if (v2.Get_Text(id, t)) break;
    // The width brings a longer text down to the size of the version 1 field: a TDRC of
    // "2003-05-01" becomes "2003".
    field = Cut(t, width);
  };
  fill(tag.title, {"TIT2"}, 30);
  fill(tag.artist, {"TPE1"}, 30);
  fill(tag.album, {"TALB"}, 30);
  fill(tag.year, {"TYER", "TDRC"}, 4);
  fill(tag.comment, {"COMM"}, 30);
  fill(tag.band, {"TPE2"}, 30);
  fill(tag.copyright, {"TCOP"}, 30);
  // The genre does not go through fill, as its text may be a number to look up. A version 1 genre
  // number without a name, such as 255, leaves the field empty and lets TCON supply it.
  if (tag.genre.empty()) {
    ShortString t;
    v2.Get_Text("TCON", t);
    tag.genre = Cut(Mp3_Genre_Text(t.view()), 30);
  }
  // Has to come after both fills. The comparison is with the artist as it stands now, which may
  // come from version 1, and keeps the same name from taking two lines.
  if (tag.band.view() == tag.artist.view()) tag.band.clear();
  tag.mark = "TAG";
}

void Mp3_Read_Tags(std::string_view path, plat::File& file, std::string& text) {
  ReaderState& r = Rdr();
  // File names are UTF-8 bytes; the text is in the engine's code page.
  ShortString name = Mp3_Readable_Name(path);
  std::string converted;
  if (Charset_Is_Utf8(name.view()) && Charset_Convert("utf-8", name.view(), &converted))
    name = ShortString(converted);
  text = "MP3: " + name.str() + "\x0e";
  r.DocumentTitle = Cut(name, kTitleMax);
  TMp3Tag tag;
  int64_t size = 0;
  // The size must exceed 128: a file of 128 bytes or less has neither tag read, the version 2 tag
  // included. It also keeps the read position computed below from going negative.
  if (file.Size(&size) == 0 && size > static_cast<int64_t>(kV1Size)) {
    uint8_t last[kV1Size];
    size_t got = 0;
    if (file.ReadAt(size - static_cast<int64_t>(kV1Size), last, kV1Size, &got) == 0 &&
        got == kV1Size) {
      Mp3_Read_V1(last, tag);
      Mp3_Read_V2(file, tag);
    }
  }
  if (tag.mark.view() == "TAG") {
    const std::pair<const char*, const ShortString*> lines[] = {
        {"Title: ", &tag.title}, {"Artist: ", &tag.artist},   {"Album: ", &tag.album},
        {"Year: ", &tag.year},   {"Comment: ", &tag.comment}, {"Genre: ", &tag.genre},
        {"Album artist: ", &tag.band}, {"Copyright: ", &tag.copyright}};
    for (const auto& [label, value] : lines) {
      if (value->empty()) continue;
      text += label + value->str() + "\x0e";
    }
    if (!tag.title.empty()) r.DocumentTitle = Cut(tag.title, kTitleMax);
  }
  if (text.size() > kTextMax) text.resize(kTextMax);
}

bool Mp3_Convert() {
  ReaderState& r = Rdr();
  // Comes before the file check, so it is done even when the function returns false for want of a
  // file.
  MemImage_Set_Valid(r.image);
  if (!r.file) return false;
  std::string text;
  Mp3_Read_Tags(r.DocumentPath.view(), *r.file, text);
  MemImage_Append_String(r.image, text);
  return !text.empty();
}

}  // namespace kelm
