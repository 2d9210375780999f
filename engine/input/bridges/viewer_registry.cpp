// The viewer's configuration below the engine's machine key: its home folder
// and version, the decorative font faces and the filter and view modules per
// format. Written whole when HOME or KVERSION is not current.
#include <string>

#include "engine/core/config/reg_settings.h"
#include "engine/input/bridges/viewer_bridge.h"

namespace kelm {

namespace {

constexpr char kGeneral[] = "WYSIWYG\\General";

// One run of values within a section; several groups may share a section, as those of VAPI do. The
// group "text 0 kvdocve.dll" writes that text under the name 2, while "118=kpjpgrdr.dll" in
// KVPICVE writes kpjpgrdr.dll under the name 118.
struct ValueGroup {
  const char* section;
  const char* value;  // every name of the group gets this value
  const char* names;  // separated by '|'
};

// Values that name their own text ("name=value" inside `names`, value null).
const ValueGroup kValues[] = {
    {"WYSIWYG\\DecorativeFontFaces", "1",
     "Lucida.Bright.Math|Fences|ITC.Zapf.Dingbats|Lucida Arrows|Lucida.Icons|Lucida.Stars|MS.LineDraw|MT.Extra|"
     "Wingdings|Symbol"},
    {"WYSIWYG\\KVDOCVE", nullptr,
     "178=wp6sr.dll|189=mw6sr.dll|2=afsr.dll|35=lasr.dll|42=misr.dll|45=rtfsr.dll|46=mwsr.dll|80=wosr.dll|"
     "123=mwsr.dll|210=htmsr.dll|269=mw8sr.dll|268=lwpsr.dll"},
    {"WYSIWYG\\KVWKBVE", nullptr,
     "188=xlssr.dll|228=mwsr.dll|81.2.0.1.0=wkssr.dll|81.2.0.2.0=wkssr.dll|81.2.0.3.0=wkssr.dll|"
     "81.2.0.4.0=wkssr.dll|81.2.0.5.0=l123sr.dll|81.2.0.9.0=l123sr.dll|90=xlssr.dll"},
    {"WYSIWYG\\KVPICVE", nullptr,
     "118=kpjpgrdr.dll|128=kpicordr.dll|133=kpicordr.dll|182=kpdcxrdr.dll|195=kpwg2rdr.dll|202=kpg4rdr.dll|"
     "203=kpg31rdr.dll|24=kpg31rdr.dll|213=kppngrdr.dll|22=kpepsrdr.dll|245=kpbmprdr.dll|4=kpbmprdr.dll|"
     "25=kpgifrdr.dll|39=kpmacrdr.dll|56=kppcxrdr.dll|59=kppctrdr.dll|66=kpsdwrdr.dll|70=kptgardr.dll|"
     "71=kptifrdr.dll|8=kpcgmrdr.dll|83=kpwmfrdr.dll|85=kpwpgrdr.dll"},
    {"WYSIWYG\\VAPI", "doc 0 kvdocve.dll", "178|189|35|42|45|80|268|269"},
    {"WYSIWYG\\VAPI", "text 0 kvdocve.dll", "2"},
    {"WYSIWYG\\VAPI", "html 0 kvdocve.dll", "210"},
    {"WYSIWYG\\VAPI", "wkb 0 kvwkbve.dll", "188|81.2.0|184.2.0|188.2|228.2.0|90.2.0|90.2.2|90.2.4"},
    {"WYSIWYG\\VAPI", "pic 0 kvpicve.dll",
     "245|66.4|8.4|22.4|25|118|59.4|39|56|213|71.4|70|4|128|133|83.4|85.4|195.4"},
    {"WYSIWYG\\VAPI", "pic 125 kpifcnvt.dll 4", "66.5|8.5|59.5|83.5|85.5|195.5"},
    {"WYSIWYG\\VAPI", "pic 127 kwvector.dll 2", "90.2.3"},
    {"WYSIWYG\\VAPI", nullptr, "kvwkbve.dll=kvWKBVIEW|kvdocve.dll=kvDOCVIEW|kvpicve.dll=kvPICVIEW"},
};

// The buffer starts zeroed, so the result is an empty string if the call stores nothing.
std::string Read(const char* name) {
  char buf[81] = {};
  Reg_Read_Machine(kGeneral, name, "", sizeof buf, buf);
  return buf;
}

}  // namespace

// Both values must match exactly for the early return; a folder that differs only in letter case
// counts as changed. An edit to the tables above therefore reaches an already configured machine
// only when kWysViewerVersion or the folder changes too. Values are added or overwritten here, not
// deleted, so names dropped from a table stay in the store.
void Wys_Write_Viewer_Registry(const std::string& viewer_folder) {
  if (Read("HOME") == viewer_folder && Read("KVERSION") == kWysViewerVersion) return;
  Reg_Write_Machine(kGeneral, "HOME", viewer_folder.c_str());
  Reg_Write_Machine(kGeneral, "KVERSION", kWysViewerVersion);
  for (const ValueGroup& g : kValues) {
    const std::string names = g.names;
    size_t at = 0;
    // For "188|81.2.0" the passes start at 0 and 4. The second finds no further bar, so end
    // becomes 10 and at becomes 11, past the size, which ends the loop.
    while (at <= names.size()) {
      size_t end = names.find('|', at);
      if (end == std::string::npos) end = names.size();
      std::string name = names.substr(at, end - at);
      std::string value = g.value ? g.value : "";
      if (!g.value) {
        const size_t eq = name.find('=');
        // The text is taken before name is cut down, since the cut discards it. "90=xlssr.dll" has
        // eq at 2 and gives the name 90 with the text xlssr.dll.
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      Reg_Write_Machine(g.section, name.c_str(), value.c_str());
      at = end + 1;
    }
  }
}

}  // namespace kelm
