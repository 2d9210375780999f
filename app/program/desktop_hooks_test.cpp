/*
 * Checks the text conversions against fixed bytes and the drag data against real files. The
 * conversions are tried directly in both directions, then through the installed hooks and Qt's
 * clipboard, which needs a QGuiApplication. For drags, FileListObject plays the engine's side and
 * builds a file list in memory for DragDataOf to read. The hooks and the D: mapping are shared by
 * the whole process, so the tests that set them clear them at the end.
 */
#include "app/program/desktop_hooks.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/fs/drive_map.h"
#include "platform/win/clipboard.h"

namespace kelm {
namespace {

TEST(DesktopHooks, EachClipboardFormatBecomesUtf8WithLineFeedsAndBack) {
  // The byte 0x94 appears under two formats on purpose: it is "ö" as OEM text and a closing quote
  // as ANSI text. The literals are split before "e" and "a" because those letters would otherwise
  // be read as more hex digits.
  const struct {
    int format;
    std::string bytes;
    const char* text;
  } kCases[] = {
      {plat::CF_OEMTEXT, "Gr\x94\xE1" "e\r\nna\x8Bve\r\n", "Größe\nnaïve\n"},
      {plat::CF_TEXT, "Se\xF1or \x93" "a\x94\r\n", "Señor “a”\n"},
      {plat::CF_UNICODETEXT, std::string("\xF1\x00\r\x00\n\x00", 6), "ñ\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClipboardFormatToText(c.format, c.bytes).toStdString(), c.text) << c.format;
    EXPECT_EQ(TextToClipboardFormat(c.format, QString::fromUtf8(c.text)), c.bytes) << c.format;
  }
}

TEST(DesktopHooks, TheEnginesClipboardTextReachesQtsClipboard) {
  InstallDesktopHooks();
  ASSERT_TRUE(plat::SetClipboardText(plat::CF_OEMTEXT, "Gr\x94\xE1" "e\r\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Größe\n");
  // Now the other way: text set by Qt is read by the engine, with "ï" as the single byte 0xEF and
  // LF as CR LF.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("naïve\nx"));
  std::string back;
  ASSERT_TRUE(plat::GetClipboardText(plat::CF_TEXT, &back));
  EXPECT_EQ(back, "na\xEFve\r\nx");
  plat::SetClipboardHook({});
  plat::SetDragRunner(nullptr);
}

// A data object with a file list, as the engine's drag offers it.
class FileListObject : public plat::DataObject {
 public:
  explicit FileListObject(std::vector<std::string> names) : names_(std::move(names)) {}
  plat::HRESULT QueryInterface(plat::InterfaceId, void**) override { return plat::kE_NOINTERFACE; }
  // The objects live on the test's stack, so the count is fixed and nothing is deleted on release.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  plat::HRESULT GetData(const plat::FormatEtc& f, plat::StgMedium* m) override {
    if (f.format != plat::kCF_HDROP) return plat::kDV_E_FORMATETC;
    // The header starts as 20 zero bytes. The flag at 16 stays zero, which marks the names as
    // narrow; the offset is filled in below.
    std::string list(20, '\0');
    for (const std::string& n : names_) list += n + '\0';
    list += '\0';
    plat::HGLOBAL block = plat::GlobalAlloc(list.size());
    std::memcpy(plat::GlobalLock(block), list.data(), list.size());
    plat::StoreLe32(plat::GlobalLock(block), 20);
    // Two unlocks match the two GlobalLock calls above.
    plat::GlobalUnlock(block);
    plat::GlobalUnlock(block);
    m->tymed = plat::kTYMED_HGLOBAL;
    m->hglobal = block;
    return plat::kS_OK;
  }
  plat::HRESULT GetDataHere(const plat::FormatEtc&, plat::StgMedium*) override { return plat::kE_NOTIMPL; }
  plat::HRESULT QueryGetData(const plat::FormatEtc&) override { return plat::kS_OK; }
  plat::HRESULT GetCanonicalFormatEtc(const plat::FormatEtc&, plat::FormatEtc*) override { return plat::kE_NOTIMPL; }
  plat::HRESULT SetData(const plat::FormatEtc&, plat::StgMedium*, bool) override { return plat::kE_NOTIMPL; }
  plat::HRESULT EnumFormats(uint32_t, plat::EnumFormatEtc**) override { return plat::kE_NOTIMPL; }
  plat::HRESULT DAdvise() override { return plat::kE_NOTIMPL; }
  plat::HRESULT DUnadvise() override { return plat::kE_NOTIMPL; }
  plat::HRESULT EnumDAdvise() override { return plat::kE_NOTIMPL; }

 private:
  std::vector<std::string> names_;
};

TEST(DesktopHooks, ADraggedFileListBecomesUrlsOfNativeFiles) {
  // The engine's names are in Windows form, on a mapped drive and in any case.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-drag-XXXXXX";
  // mkdtemp writes the final name into its argument, so it needs a writable copy that ends in NUL.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr) << base;
  const std::string dir = buf.data();
  ASSERT_EQ(mkdir((dir + "/Mail").c_str(), 0700), 0);
  const std::string msg = dir + "/Mail/Señor.msg", txt = dir + "/b c.txt";
  for (const std::string& f : {msg, txt}) std::fclose(std::fopen(f.c_str(), "w"));
  ASSERT_TRUE(plat::SetDriveRoot('D', dir));
  // One name differs from the file in case, one has no file, and one is already native; the first
  // and last must come through in this order.
  FileListObject files({"D:\\MAIL\\Señor.msg", "D:\\missing.txt", txt});
  const std::unique_ptr<QMimeData> mime = DragDataOf(files);
  ASSERT_TRUE(mime);
  ASSERT_EQ(mime->urls().size(), 2) << "a name that names no file is not dragged";
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), msg);
  EXPECT_EQ(mime->urls()[1].toLocalFile().toStdString(), txt) << "a native name is read as on C:";
  FileListObject none({}), gone({"D:\\missing.txt"});
  EXPECT_FALSE(DragDataOf(none));
  EXPECT_FALSE(DragDataOf(gone));
  plat::SetDriveRoot('D', "");
  // Files go before their directories, as remove fails on a directory that is not empty.
  for (const std::string& f : {msg, txt, dir + "/Mail", dir}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kelm
