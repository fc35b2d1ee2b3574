// The exchange's upload tools against the loopback server: an effect with
// its images uploaded (13, both rows), an upload whose images are refused
// (15, the effect row stays), and replacing an uploaded effect's images.

#include <QDateTime>
#include <QImage>

#include "exchange_test_support.h"
#include "presetsdb/KVDBPrompter.h"
#include "prompter_double.h"

using extest::ExchangeTest;
using extest::server;

namespace {

class ExchangeDevDialogs : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    if (IsSkipped()) return;
    module->setPrompter(&prompter);
    xml = folder.path() + QStringLiteral("/look.xml");
    QFile file(xml);
    file.open(QIODevice::WriteOnly);
    file.write("<preset name=\"upload\"/>");
    file.close();
    portrait = writeImage(QStringLiteral("portrait.jpg"), 600, 900);
    square = writeImage(QStringLiteral("square.jpg"), 200, 200);
    name = QStringLiteral("Uploaded look %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Nothing the listing and count tests look for: no rating, creator 0,
    // application 53 ("Velto Bokeh"), a category and a genre of no fixture
    // effect.
    prompter.answers = QStringList{name,     QStringLiteral("Uploaded by the dialog test"),
                                   QStringLiteral("upload test"), QStringLiteral("Velto Bokeh"),
                                   xml,      portrait,
                                   square,   QStringLiteral("Black & White"),
                                   QStringLiteral("Fashion")};
  }

  QString writeImage(const QString& fileName, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(120, 80, 40));
    const QString path = folder.path() + QLatin1Char('/') + fileName;
    image.save(path, "JPG");
    return path;
  }

  // The uploaded effect's row, if any.
  QVariantList effectRow() {
    const auto rows = query(QStringLiteral("SELECT effectID, creatorID, description, keyWords, forApp, category, "
                                           "genre, xml FROM effects_t WHERE name = ?"),
                            {name})
                          .values;
    return rows.size() == 1 ? rows[0] : QVariantList();
  }

  QSize imageSize(const QVariant& bytes) {
    QImage image;
    image.loadFromData(bytes.toByteArray());
    return image.size();
  }

  dbtest::ScriptedPrompter prompter;
  QString xml, portrait, square, name;
};

TEST_F(ExchangeDevDialogs, AnUploadAddsTheEffectAndItsImages) {
  QString text;
  EXPECT_EQ(module->addNewEffect(text), 13);
  EXPECT_EQ(text, QStringLiteral("IMAGE ADDED "));
  // The category question lists the exchange's names.
  EXPECT_EQ(prompter.asked[7].items, (QStringList{"Black & White", "HDR", "Toned"}));

  const QVariantList row = effectRow();
  ASSERT_EQ(row.size(), 8);
  EXPECT_EQ(row[1].toInt(), 0);  // exchangeUserId, no login yet
  EXPECT_EQ(row[2].toString(), QStringLiteral("Uploaded by the dialog test"));
  EXPECT_EQ(row[3].toString(), QStringLiteral("upload test"));
  EXPECT_EQ(row[4].toInt(), 53);
  EXPECT_EQ(row[5].toString(), QStringLiteral("Black & White"));
  EXPECT_EQ(row[6].toString(), QStringLiteral("Fashion"));
  EXPECT_EQ(row[7].toString(), QStringLiteral("<preset name=\"upload\"/>"));
  const auto images =
      query(QStringLiteral("SELECT beforeImage, afterImage FROM eximages_t WHERE effectID = ?"), {row[0]}).values;
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(imageSize(images[0][0]), QSize(267, 400));
  EXPECT_EQ(imageSize(images[0][1]), QSize(400, 400));

  // Its images replaced: the square before, the portrait after.
  prompter.answers = QStringList{square, portrait};
  module->updateBeforeAfterImagesForEffect(row[0].toInt());
  const auto replaced =
      query(QStringLiteral("SELECT beforeImage, afterImage FROM eximages_t WHERE effectID = ?"), {row[0]}).values;
  ASSERT_EQ(replaced.size(), 1);
  EXPECT_EQ(imageSize(replaced[0][0]), QSize(400, 400));
  EXPECT_EQ(imageSize(replaced[0][1]), QSize(267, 400));
}

TEST_F(ExchangeDevDialogs, RefusedImagesGiveFifteenAndTheEffectRowStays) {
  useServer(server()["NO_IMAGES_USER"], server()["CA_FILE"]);
  QString text;
  EXPECT_EQ(module->addNewEffect(text), 15);
  EXPECT_TRUE(text.startsWith(QLatin1String("IMAGE ADD FAILED: "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("denied"))) << text.toStdString();
  const QVariantList row = effectRow();
  ASSERT_EQ(row.size(), 8);
  EXPECT_TRUE(query(QStringLiteral("SELECT effectID FROM eximages_t WHERE effectID = ?"), {row[0]}).values.isEmpty());
}

}  // namespace
