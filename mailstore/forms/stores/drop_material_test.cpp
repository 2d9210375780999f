/*
 * Feeds hand-made drops to AcceptedKind and MaterialFromMime and checks that the two agree on the
 * kind, and that paths and text arrive in the form the stores use.
 */
#include "mailstore/forms/stores/drop_material.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace kelm::forms {
namespace {

TEST(DropMaterialTest, FilesComeBeforeTextAndPicturesAreRefused) {
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/home/ann/Report.doc"), QUrl::fromLocalFile("/home/ann/b c.txt")});
  // This drop carries text as well, so the test shows that files win.
  files.setText("file:///home/ann/Report.doc");
  QMimeData text;
  text.setText(QString::fromUtf8("caf\xc3\xa9 notes"));
  QMimeData web;  // a link that is no file: its text is what is dropped
  web.setUrls({QUrl("https://example.org/x")});
  web.setText("https://example.org/x");
  QMimeData picture;
  picture.setImageData(QImage(4, 4, QImage::Format_RGB32));
  QMimeData remote_only;
  remote_only.setUrls({QUrl("https://example.org/x")});

  EXPECT_EQ(AcceptedKind(&files), TMaterialKind::kFiles);
  const TDropMaterial f = MaterialFromMime(&files);
  EXPECT_EQ(f.kind, TMaterialKind::kFiles);
  EXPECT_EQ(f.files, (std::vector<std::string>{"C:\\home\\ann\\Report.doc", "C:\\home\\ann\\b c.txt"}));

  EXPECT_EQ(AcceptedKind(&text), TMaterialKind::kText);
  // The accented letter is two bytes in the UTF-8 source and the single byte E9 in Windows-1252.
  EXPECT_EQ(MaterialFromMime(&text).text, "caf\xe9 notes") << "engine text";
  EXPECT_EQ(AcceptedKind(&web), TMaterialKind::kText);
  EXPECT_EQ(MaterialFromMime(&web).text, "https://example.org/x");

  // A picture offers no text format, a bare web link does not count as text, and null stands for a
  // drop without data.
  for (const QMimeData* refused : std::vector<const QMimeData*>{&picture, &remote_only, nullptr}) {
    EXPECT_EQ(AcceptedKind(refused), TMaterialKind::kNone);
    EXPECT_EQ(MaterialFromMime(refused).kind, TMaterialKind::kNone);
  }
}

}  // namespace
}  // namespace kelm::forms
