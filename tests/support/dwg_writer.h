// Test-side writer of AutoCAD drawings of releases 13 to 15: a bit writer
// for the format's field types, the text-carrying entities (TEXT, ATTRIB,
// ATTDEF, MTEXT) and others in the R13 and R15 layouts, and a file of header,
// section locators, header variables, objects and object map. Nothing on
// Debian writes these files; the layouts are the ones the reader decodes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace kelm::test::dwg {

// Bits most significant first; the last byte is padded with zero bits.
class BitWriter {
 public:
  void B(bool bit) {
    if (bits_ % 8 == 0) bytes_.push_back('\0');
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (bits_ % 8)));
    ++bits_;
  }
  void Raw(uint64_t v, int count) {
    for (int i = count - 1; i >= 0; --i) B((v >> i) & 1);
  }
  void BB(unsigned v) { Raw(v, 2); }
  void RC(uint8_t v) { Raw(v, 8); }
  void RS(uint16_t v) {
    RC(static_cast<uint8_t>(v));
    RC(static_cast<uint8_t>(v >> 8));
  }
  void RL(uint32_t v) {
    RS(static_cast<uint16_t>(v));
    RS(static_cast<uint16_t>(v >> 16));
  }
  void RD(double d) {
    uint8_t b[8];
    std::memcpy(b, &d, 8);
    for (uint8_t c : b) RC(c);
  }
  // The shortest form of the value.
  void BS(uint16_t v) {
    if (v == 0) {
      BB(2);
    } else if (v == 256) {
      BB(3);
    } else if (v < 256) {
      BB(1);
      RC(static_cast<uint8_t>(v));
    } else {
      BB(0);
      RS(v);
    }
  }
  void BL(uint32_t v) {
    if (v == 0) {
      BB(2);
    } else if (v < 256) {
      BB(1);
      RC(static_cast<uint8_t>(v));
    } else {
      BB(0);
      RL(v);
    }
  }
  void BD(double d) {
    if (d == 0.0) {
      BB(2);
    } else if (d == 1.0) {
      BB(1);
    } else {
      BB(0);
      RD(d);
    }
  }
  // Against a default: the bytes that differ from it.
  void DD(double d, double def) {
    uint8_t v[8], w[8];
    std::memcpy(v, &d, 8);
    std::memcpy(w, &def, 8);
    if (std::memcmp(v, w, 8) == 0) {
      BB(0);
    } else if (std::memcmp(v + 4, w + 4, 4) == 0) {
      BB(1);
      for (int i = 0; i < 4; ++i) RC(v[i]);
    } else if (std::memcmp(v + 6, w + 6, 2) == 0) {
      BB(2);
      RC(v[4]);
      RC(v[5]);
      for (int i = 0; i < 4; ++i) RC(v[i]);
    } else {
      BB(3);
      RD(d);
    }
  }
  void BE(double x, double y, double z) {
    const bool standard = x == 0.0 && y == 0.0 && z == 1.0;
    B(standard);
    if (!standard) {
      BD(x);
      BD(y);
      BD(z);
    }
  }
  void BT(double t) {
    B(t == 0.0);
    if (t != 0.0) RD(t);
  }
  void H(uint64_t handle, unsigned code = 0) {
    int count = 0;
    for (uint64_t h = handle; h != 0; h >>= 8) ++count;
    Raw(code, 4);
    Raw(static_cast<unsigned>(count), 4);
    for (int i = count - 1; i >= 0; --i) RC(static_cast<uint8_t>(handle >> (8 * i)));
  }
  void TV(const std::string& s) {
    BS(static_cast<uint16_t>(s.size()));
    for (char c : s) RC(static_cast<uint8_t>(c));
  }

  uint64_t bits() const { return bits_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  uint64_t bits_ = 0;
};

constexpr uint16_t kText = 1;
constexpr uint16_t kAttrib = 2;
constexpr uint16_t kAttdef = 3;
constexpr uint16_t kLine = 19;
constexpr uint16_t kMtext = 44;

// One entity; the damage fields make objects the reader must leave out.
struct Entity {
  uint16_t type = kText;
  std::string text;    // text, value or default value (TV characters as they stand)
  std::string tag;     // ATTRIB, ATTDEF
  std::string prompt;  // ATTDEF
  uint64_t handle = 0x2A;
  unsigned handle_code = 0;
  uint16_t eed_size = 0;       // one extended-data block of this many bytes
  uint32_t graphics_size = 0;  // the graphic flag and that many bytes when not 0
  // Sizes written in place of the true ones (damage).
  int eed_written_size = -1;
  int64_t graphics_written_size = -1;
  uint8_t data_flags = 0;      // R15: the fields left out
  int written_type = -1;       // the type in the object's data (else `type`)
  double x = 12.5, y = -3.25, height = 2.5, rotation = 0.5;
  // R15 alignment point, written against the insertion point as default.
  double align_x = 13.0, align_y = 1020.75;
};

// The bit data of an entity (what follows its MS size).
inline std::string Object(const Entity& e, bool r15) {
  BitWriter w;
  w.BS(static_cast<uint16_t>(e.written_type >= 0 ? e.written_type : e.type));
  if (r15) w.RL(0);  // size in bits: not read
  w.H(e.handle, e.handle_code);
  w.BS(static_cast<uint16_t>(e.eed_written_size >= 0 ? e.eed_written_size : e.eed_size));
  for (uint16_t i = 0; i < e.eed_size; ++i) w.RC(static_cast<uint8_t>(i));
  w.B(e.graphics_size != 0);
  if (e.graphics_size != 0) {
    w.RL(static_cast<uint32_t>(e.graphics_written_size >= 0 ? e.graphics_written_size : e.graphics_size));
    for (uint32_t i = 0; i < e.graphics_size; ++i) w.RC(0x55);
  }
  if (r15) {
    w.BB(0);       // entity mode
    w.BL(0);       // reactors
    w.B(true);     // no links
    w.BS(256);     // colour
    w.BD(1.0);     // line-type scale
    w.BB(0);       // line-type flags
    w.BB(0);       // plot-style flags
    w.BS(0);       // invisibility
    w.RC(29);      // line weight
  } else {
    w.RL(0);       // size in bits
    w.BB(0);
    w.BL(1);
    w.B(false);
    w.B(true);
    w.BS(7);
    w.BD(1.0);
    w.BS(0);
  }
  const uint8_t f = e.data_flags;
  auto placement = [&] {
    if (!r15) {
      w.BD(0.0);  // elevation
      w.RD(e.x);
      w.RD(e.y);
      w.RD(e.x + 1);  // alignment point
      w.RD(e.y + 1);
      w.BD(0.0);  // extrusion
      w.BD(0.0);
      w.BD(1.0);
      w.BD(0.0);  // thickness
      w.BD(0.0);  // oblique angle
      w.BD(e.rotation);
      w.BD(e.height);
      w.BD(1.0);  // width factor
      return;
    }
    w.RC(f);
    if (!(f & 0x01)) w.RD(1.0);
    w.RD(e.x);
    w.RD(e.y);
    if (!(f & 0x02)) {
      w.DD(e.align_x, e.x);
      w.DD(e.align_y, e.y);
    }
    w.BE(0.0, 0.0, 1.0);
    w.BT(0.25);
    if (!(f & 0x04)) w.RD(0.1);
    if (!(f & 0x08)) w.RD(e.rotation);
    w.RD(e.height);
    if (!(f & 0x10)) w.RD(0.8);
  };
  switch (e.type) {
    case kText:
    case kAttrib:
    case kAttdef:
      placement();
      w.TV(e.text);
      if (e.type == kText) break;
      if (!r15 || !(f & 0x20)) w.BS(0);    // generation
      if (!r15 || !(f & 0x40)) w.BS(1);    // horizontal alignment
      if (!r15 || !(f & 0x80)) w.BS(300);  // vertical alignment
      w.TV(e.tag);
      if (e.type == kAttdef) {
        w.BS(0);  // field length
        w.RC(8);  // flags
        w.TV(e.prompt);
      } else {
        w.BS(0);
        w.RC(0);
      }
      break;
    case kMtext:
      for (double d : {e.x, e.y, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0}) w.BD(d);
      w.BD(40.0);  // rectangle width
      w.BD(e.height);
      w.BS(1);  // attachment
      w.BS(5);  // drawing direction
      w.BD(7.5);
      w.BD(38.0);
      w.TV(e.text);
      break;
    default:
      // A line: start and end points.
      for (double d : {e.x, e.y, 0.0, e.x + 10, e.y + 10, 0.0}) w.BD(d);
      break;
  }
  return w.bytes();
}

inline std::string Le16(uint16_t v) {
  std::string s;
  AppendLe16(s, v);
  return s;
}
inline std::string Le32(uint32_t v) {
  std::string s;
  AppendLe32(s, v);
  return s;
}

// An MS value: 15 bits a 16-bit unit, low first.
inline std::string Ms(uint32_t v) {
  std::string out;
  do {
    uint16_t unit = v & 0x7FFF;
    v >>= 15;
    if (v != 0) unit |= 0x8000;
    out += Le16(unit);
  } while (v != 0);
  return out;
}

// An MC value: 7 bits a byte, low first; bit 6 of the last byte the sign.
inline std::string Mc(int64_t v) {
  const bool negative = v < 0;
  uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string out;
  while (m >= 0x40) {
    out += static_cast<char>(0x80 | (m & 0x7F));
    m >>= 7;
  }
  out += static_cast<char>(m | (negative ? 0x40 : 0));
  return out;
}

struct Layout {
  std::string version = "AC1014";
  // Pairs a section of the object map holds at most.
  size_t pairs_per_section = 100;
  // Extra seekers of the map, written after the objects' own (damage).
  std::vector<int64_t> extra_positions;
  // The map lists the objects from the last to the first.
  bool map_reversed = false;
};

inline Layout Version(std::string v) {
  Layout l;
  l.version = std::move(v);
  return l;
}

// A drawing and where its parts went.
struct File {
  std::string bytes;
  std::vector<int64_t> object_positions;
  int64_t map_position = 0;
  int64_t map_size = 0;
  int64_t map_locator_at = 0;  // the map's locator in the header
};

// A file of the header (three locators: header variables, classes, object
// map), the header variables, an empty class section, the objects (raw bit
// data, each after its MS size and followed by a CRC) and the object map.
inline File Drawing(const std::vector<std::string>& objects, const Layout& layout = {}) {
  File f;
  std::string head = layout.version.substr(0, 6);
  head.resize(6, ' ');
  head += std::string(5, '\0') + "\x03" + "\x01";  // 7 bytes: maintenance release and the like
  head += Le32(0);                                // preview position
  head += std::string("\x1b\x19", 2);            // 2 bytes
  head += Le16(30);                               // code page
  head += Le32(3);
  const size_t locators_at = head.size();
  head += std::string(3 * 9, '\0');
  head += Le16(0xC0C1);                           // CRC: not checked
  const std::string sentinel(16, '\x5A'), end_sentinel(16, '\xA5');
  head += sentinel;
  auto locator = [&](int i, uint8_t record, size_t position, size_t size) {
    head[locators_at + 9 * i] = static_cast<char>(record);
    head.replace(locators_at + 9 * i + 1, 8, Le32(static_cast<uint32_t>(position)) + Le32(static_cast<uint32_t>(size)));
  };
  std::string body;
  const size_t variables_at = head.size();
  const std::string variables = std::string(16, '\x33') + Le32(6) + "header" + Le16(0) + end_sentinel;
  body += variables;
  const size_t classes_at = head.size() + body.size();
  const std::string classes = std::string(16, '\x44') + Le32(0) + Le16(0) + end_sentinel;
  body += classes;
  for (const std::string& o : objects) {
    f.object_positions.push_back(static_cast<int64_t>(head.size() + body.size()));
    body += Ms(static_cast<uint32_t>(o.size())) + o + Le16(0x1234);
  }
  std::vector<int64_t> positions = f.object_positions;
  if (layout.map_reversed) positions.assign(f.object_positions.rbegin(), f.object_positions.rend());
  positions.insert(positions.end(), layout.extra_positions.begin(), layout.extra_positions.end());
  std::string map;
  for (size_t i = 0; i < positions.size(); i += layout.pairs_per_section) {
    std::string pairs;
    int64_t last = 0;
    for (size_t k = i; k < positions.size() && k < i + layout.pairs_per_section; ++k) {
      pairs += Mc(1) + Mc(positions[k] - last);
      last = positions[k];
    }
    const size_t s = pairs.size() + 2;
    map += std::string{static_cast<char>(s >> 8), static_cast<char>(s)} + pairs + "\x7E\x7F";
  }
  map += std::string("\x00\x02", 2) + "\x7E\x7F";
  f.map_position = static_cast<int64_t>(head.size() + body.size());
  f.map_size = static_cast<int64_t>(map.size());
  body += map;
  locator(0, 0, variables_at, variables.size());
  locator(1, 1, classes_at, classes.size());
  locator(2, 2, static_cast<size_t>(f.map_position), map.size());
  f.map_locator_at = static_cast<int64_t>(locators_at + 18);
  f.bytes = head + body;
  return f;
}

// A drawing of entities, all in the version's layout.
inline File Drawing(const std::vector<Entity>& entities, const Layout& layout = {}) {
  std::vector<std::string> objects;
  for (const Entity& e : entities) objects.push_back(Object(e, layout.version == "AC1015"));
  return Drawing(objects, layout);
}

inline Entity Text(std::string s) {
  Entity e;
  e.text = std::move(s);
  return e;
}
inline Entity Mtext(std::string s) {
  Entity e;
  e.type = kMtext;
  e.text = std::move(s);
  return e;
}
inline Entity Attrib(std::string value, std::string tag) {
  Entity e;
  e.type = kAttrib;
  e.text = std::move(value);
  e.tag = std::move(tag);
  return e;
}
inline Entity Attdef(std::string value, std::string tag, std::string prompt) {
  Entity e;
  e.type = kAttdef;
  e.text = std::move(value);
  e.tag = std::move(tag);
  e.prompt = std::move(prompt);
  return e;
}
inline Entity Line() {
  Entity e;
  e.type = kLine;
  return e;
}

}  // namespace kelm::test::dwg
