/*
 * Exercises the format list, the MIME mapping, rendering on request, the file offer and the start
 * of a drag. Renderers are lambdas that often write the entry's row into the data, so the bytes
 * received show which entry was used. The drag test sends mouse events to a widget and supplies
 * its own drag_loop, so no desktop drag runs. An application object must exist before these tests
 * run, since they create a widget and use the clipboard.
 */
#include "app/windows/data_object.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <QWidget>

namespace kelm {
namespace {

TEST(ClipboardFormats, The16385thFormatRaises) {
  TClipboardFormats formats;
  // Uses the indexes 0 to 16383, which fills the list exactly; the Add inside the try block is the
  // one too many.
  for (int i = 0; i < kMaxClipboardFormats; ++i) formats.AddFormat(kFormatFileContents, i, i);
  EXPECT_EQ(formats.Count(), kMaxClipboardFormats);
  try {
    formats.AddFormat(kFormatFileContents, -1, -1);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Exceed maximum allowed formats");
  }
}

TEST(ClipboardFormats, CapacityIsOneMoreThanAsked) {
  TClipboardFormats formats;
  formats.SetCapacity(2);
  // SetCapacity(2) leaves room for three entries, so the fourth Add must raise.
  for (int i = 0; i < 3; ++i) formats.Add(kFormatText, i, -1);
  EXPECT_THROW(formats.Add(kFormatText, 9, -1), std::runtime_error);
}

TEST(ClipboardFormats, MimeTypesRoundTrip) {
  struct Case {
    const char* format;
    int32_t index;
  } cases[] = {{kFormatText, -1},
               {kFormatRichText, -1},
               {kFormatFileGroupDescriptor, -1},
               {kFormatFileContents, 7}};
  for (const Case& c : cases) {
    std::string format;
    // Starts at 0 so that the cases expecting -1 pass only if ParseMimeType writes the index
    // itself.
    int32_t index = 0;
    ASSERT_TRUE(ParseMimeType(FormatMimeType(c.format, c.index), &format, &index)) << c.format;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(index, c.index);
  }
  std::string f;
  int32_t i;
  EXPECT_FALSE(ParseMimeType("image/png", &f, &i));
  // A negative index is refused even though -1 is a valid entry index: the whole data is asked for
  // by leaving the parameter out.
  EXPECT_FALSE(ParseMimeType(FormatMimeType(kFormatFileContents) + ";index=-3", &f, &i));
  EXPECT_FALSE(ParseMimeType(FormatMimeType(kFormatFileContents) + ";index=x", &f, &i));
}

// Records what the renderer was called with. The lambda in MakeObject holds a reference to it, so
// it must outlive the data object; the tests declare it first for that reason.
struct Renders {
  std::vector<std::pair<int32_t, int32_t>> calls;  // (index, row)
};

TDataObject* MakeObject(Renders& log) {
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatText, -1, -1);
  // Row and index differ on purpose, so a renderer handed the wrong one of the two would show up
  // in the bytes.
  formats->Add(kFormatFileContents, 0, 5);
  formats->Add(kFormatFileContents, 1, 9);
  return new TDataObject(formats, nullptr,
                         [&log](QObject*, const TClipboardFormat& r, int32_t row, TDragData& d) {
                           log.calls.emplace_back(r.index, row);
                           d.stream().write(("row " + std::to_string(row)).c_str());
                         });
}

TEST(DataObject, RendersEachRequestAfreshAndNothingInAdvance) {
  Renders log;
  std::unique_ptr<TDataObject> object(MakeObject(log));
  EXPECT_TRUE(log.calls.empty());
  // Three entries give three distinct types. No URI list is added, because there is no descriptor
  // entry.
  EXPECT_EQ(object->formats().size(), 3);
  EXPECT_TRUE(log.calls.empty());  // listing the formats renders nothing
  EXPECT_EQ(object->data(FormatMimeType(kFormatFileContents, 1)), QByteArray("row 9"));
  EXPECT_EQ(object->data(FormatMimeType(kFormatFileContents, 0)), QByteArray("row 5"));
  // Repeats the first request. A cached answer would give the same bytes but leave only two
  // recorded calls instead of three.
  EXPECT_EQ(object->data(FormatMimeType(kFormatFileContents, 1)), QByteArray("row 9"));
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls[0], std::make_pair(1, 9));
}

TEST(DataObject, AnIndexNoEntryCarriesGivesNoData) {
  Renders log;
  std::unique_ptr<TDataObject> object(MakeObject(log));
  EXPECT_FALSE(object->hasFormat(FormatMimeType(kFormatFileContents, 2)));
  EXPECT_TRUE(object->data(FormatMimeType(kFormatFileContents, 2)).isEmpty());
  QByteArray out;
  EXPECT_FALSE(object->GetData(kFormatFileContents, 2, &out));
  EXPECT_FALSE(object->GetData(kFormatRichText, -1, &out));
  // A request without a matching entry is turned away before the renderer is reached.
  EXPECT_TRUE(log.calls.empty());
}

TEST(DataObject, ARendererThatThrowsAnswersNoData) {
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatText, -1, -1);
  // The same failure is checked along both routes: GetData reports false, and data() yields an
  // empty array without letting the exception out.
  TDataObject object(formats, nullptr, [](QObject*, const TClipboardFormat&, int32_t, TDragData&) {
    throw std::runtime_error("engine gone");
  });
  QByteArray out;
  EXPECT_FALSE(object.GetData(kFormatText, -1, &out));
  EXPECT_TRUE(object.data("text/plain").isEmpty());
}

TEST(DataObject, TextEndsAtItsNul) {
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatText, -1, -1);
  TDataObject object(formats, nullptr,
                     [](QObject*, const TClipboardFormat&, int32_t, TDragData& d) {
                       // The length of 5 includes the NUL, which must be cut off along with
                       // anything after it; four characters remain.
                       d.stream().write(QByteArray("ab\r\n\0", 5));
                     });
  EXPECT_EQ(object.text(), QString("ab\r\n"));
}

// Rows dragged out are files to this desktop: the descriptor's files are
// written into the drag folder and offered as a URI list, each named as the
// descriptor names it and never outside the folder.
TEST(DataObject, FilesOfADescriptorAreOfferedAsAUriList) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const char* saved = std::getenv("KELM_RUNTIME_DIR");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  // Afterwards saved serves only to tell a set variable from an unset one.
  const std::string kept = saved ? saved : "";
  setenv("KELM_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatFileGroupDescriptor, -1, -1);
  formats->Add(kFormatFileContents, 0, 5);
  formats->Add(kFormatFileContents, 1, 9);
  formats->Add(kFormatFileContents, 2, 7);
  // The first and third names are equal to force a rename, and the second tries to climb out of
  // the folder.
  const std::vector<std::string> names = {"Se\xC3\xB1ora.eml", "../escape.eml", "Se\xC3\xB1ora.eml"};
  TDataObject object(formats, nullptr, [&](QObject*, const TClipboardFormat& r, int32_t row, TDragData& d) {
    if (r.format == kFormatFileGroupDescriptor) {
      // Three records make 4 + 3 * 332 = 1000 bytes. The zero fill ends each name with a NUL, as
      // only the name's own bytes are copied in.
      QByteArray bytes(4 + kFileDescriptorSize * static_cast<int>(names.size()), '\0');
      const uint32_t count = static_cast<uint32_t>(names.size());
      std::memcpy(bytes.data(), &count, 4);
      for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(bytes.data() + 4 + kFileDescriptorSize * i + kFileDescriptorNameOffset, names[i].data(),
                    names[i].size());
      d.stream().write(bytes);
    } else {
      d.stream().write(("row " + std::to_string(row)).c_str());
    }
  });
  EXPECT_TRUE(object.formats().contains(kUriListMime));
  EXPECT_TRUE(object.hasUrls());
  const QList<QUrl> urls = object.urls();
  ASSERT_EQ(urls.size(), 3);
  const QString folder = QString::fromStdString(DragFolder());
  // The rows of contents entries 0, 1 and 2, so each file must hold the data of its own descriptor
  // record.
  const char* rows[] = {"row 5", "row 9", "row 7"};
  for (int i = 0; i < 3; ++i) {
    QFile f(urls[i].toLocalFile());
    EXPECT_EQ(QFileInfo(f).absolutePath(), folder) << "a name is never a path";
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(rows[i]));
  }
  EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), QString::fromUtf8("Se\xC3\xB1ora.eml"));
  // The third file is written with "2 " in front of its name.
  EXPECT_NE(urls[2], urls[0]) << "two messages of one name are two files";
  // A new request replaces the files of the last.
  EXPECT_EQ(object.urls().size(), 3);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
  // Without a descriptor there are no files to offer.
  auto text_only = std::make_shared<TClipboardFormats>();
  text_only->Add(kFormatText, -1, -1);
  TDataObject text(text_only, nullptr, [](QObject*, const TClipboardFormat&, int32_t, TDragData&) {});
  // hasUrls asks hasFormat for the URI list, which needs both a descriptor and contents entry 0.
  EXPECT_FALSE(text.hasUrls());
  if (saved) setenv("KELM_RUNTIME_DIR", kept.c_str(), 1);
  else unsetenv("KELM_RUNTIME_DIR");
}

TEST(DataObject, ClipboardKnowsItsOwnObject) {
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatText, -1, -1);
  // The clipboard takes ownership of the object, so the test does not delete it. A null callback
  // will do, as only the object's class is examined.
  QGuiApplication::clipboard()->setMimeData(new TDataObject(formats, nullptr, nullptr));
  EXPECT_TRUE(ClipboardHasOwnDataObject());
  QGuiApplication::clipboard()->setText("other");
  EXPECT_FALSE(ClipboardHasOwnDataObject());
}

TEST(DragModes, EffectsBothWays) {
  EXPECT_EQ(DragModesToEffects(kAllDragModes), 0x80000007u);
  // Move is bit 4 in a set of modes but effect 2, so passing the bits straight through would fail
  // here.
  EXPECT_EQ(DragModesToEffects(DragModeBit(TDragMode::dmMove)), 2u);
  // The last two cases are no single effect: 3 combines copy and move, and 0 is none.
  const std::pair<uint32_t, TDragMode> cases[] = {
      {1, TDragMode::dmCopy}, {2, TDragMode::dmMove},
      {4, TDragMode::dmLink}, {0x80000000u, TDragMode::dmScroll},
      {3, TDragMode::dmNone}, {0, TDragMode::dmNone}};
  for (const auto& [effect, mode] : cases) EXPECT_EQ(EffectToDragMode(effect), mode) << effect;
}

TEST(DropSource, EscapeWhileHeldCancelsReleaseDrops) {
  EXPECT_EQ(QueryContinueDrag(true, Qt::LeftButton), TDropAnswer::Cancel);
  EXPECT_EQ(QueryContinueDrag(false, Qt::RightButton), TDropAnswer::Continue);
  // With no button held the answer is Drop whether or not Escape is pressed.
  EXPECT_EQ(QueryContinueDrag(true, Qt::NoButton), TDropAnswer::Drop);
  EXPECT_EQ(QueryContinueDrag(false, Qt::NoButton), TDropAnswer::Drop);
}

TEST(DragSource, StartsBeyondTheThresholdAndRendersOnlyWhenAsked) {
  QWidget control;
  control.resize(200, 200);
  TDragSource source;
  source.SetControl(&control);
  int begun = 0, rendered = 0;
  TDragMode completed = TDragMode::dmNone;
  source.OnBegin = [&](TDragSource&, QPoint, TClipboardFormats& f, TDragModes& modes) {
    ++begun;
    f.Add(kFormatFileContents, 0, 4);
    // Narrows the set from all modes to copy; the check inside drag_loop sees the result as a Qt
    // action.
    modes = DragModeBit(TDragMode::dmCopy);
  };
  source.OnGetData = [&](QObject*, const TClipboardFormat&, int32_t row, TDragData& d) {
    ++rendered;
    d.stream().write(QByteArray::number(row));
  };
  source.OnComplete = [&](TDragSource&, TDragMode m) { completed = m; };
  QByteArray dropped;
  source.drag_loop = [&](TDataObject* data, Qt::DropActions actions) {
    EXPECT_EQ(actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(rendered, 0);  // nothing rendered at the start of the drag
    // The data has to be read inside the loop, because BeginDrag deletes the object once drag_loop
    // returns.
    dropped = data->data(FormatMimeType(kFormatFileContents, 0));
    return Qt::CopyAction;
  };
  auto move = [&](int x) {
    // A move event names no button of its own; the filter looks at the held buttons, here the left
    // one.
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 10), control.mapToGlobal(QPointF(x, 10)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &e);
  };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), control.mapToGlobal(QPointF(10, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&control, &press);
  // The press was at x = 10, so 13 is a distance of 3, which does not exceed the default
  // Threshold, and 14 is a distance of 4, which does.
  move(13);
  EXPECT_EQ(begun, 0);  // 3 pixels start nothing
  move(14);
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(rendered, 1);
  EXPECT_EQ(dropped, QByteArray("4"));
  EXPECT_EQ(completed, TDragMode::dmCopy);
  // The button still down after the drag (cancelled with Escape): moving
  // on starts no second drag; the next press may.
  move(40);
  EXPECT_EQ(begun, 1);
  rendered = 0;
  // A new press arms the source again and resets the starting point to x = 10, so the move to 20
  // is far enough.
  QApplication::sendEvent(&control, &press);
  move(20);
  EXPECT_EQ(begun, 2);
}

TEST(DragSource, CanDragFalseStartsNothing) {
  // BeginDrag is called directly, so no control is needed. No drag_loop is set either, as the
  // refusal comes before OnBegin and before a data object is made.
  TDragSource source;
  int begun = 0;
  source.OnCanDrag = [](TDragSource&, QPoint, Qt::KeyboardModifiers, bool& can) { can = false; };
  source.OnBegin = [&](TDragSource&, QPoint, TClipboardFormats&, TDragModes&) { ++begun; };
  EXPECT_FALSE(source.BeginDrag({0, 0}, Qt::NoModifier));
  EXPECT_EQ(begun, 0);
}

}  // namespace
}  // namespace kelm
