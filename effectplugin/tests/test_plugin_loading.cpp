// The plug-in file as the editor's loader sees it: metadata, the one
// instance, the casts, and which imaging library file it binds to.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTemporaryDir>

#include "KVImagingLibraryPath.h"
#include "plugin_test_support.h"

namespace {

using InstanceFn = QObject* (*)();

// The 21 identifiers in the order effectNames() must return them, since list equality also
// compares positions. m5layerblend is not among them, although it publishes parameters.
const QStringList kNames = QString::fromLatin1(
                               "m5ambrel m5curve m5vignette m5finish m5border m5merge m5tone m5diffusion m5rgb2gray "
                               "m5gray2rgb m5seldodge m5selburn m5seldetail m5selsmooth m5seldodgeadj m5selburnadj "
                               "m5seldetailadj m5selsmoothadj m5brushout m5simgrain m5temperature")
                               .split(' ');

TEST(PluginLoading, LoaderFindsTheInterfaceByItsIdentifier) {
  QPluginLoader loader(QString::fromLocal8Bit(KV_PLUGIN_FILE));
  // Qt reads the metadata from the file without running plug-in code, so the identifier can be
  // checked before instance() loads it.
  EXPECT_EQ(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral(KVEffectInterface_iid));
  EXPECT_TRUE(QStringLiteral(KVEffectInterface_iid).endsWith(QStringLiteral(".common.KVEffectInterface/1.0")));
  QObject* object = loader.instance();
  ASSERT_NE(object, nullptr) << qPrintable(loader.errorString());
  KVEffectInterface* plugin = qobject_cast<KVEffectInterface*>(object);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->effectNames(), kNames);
  EXPECT_STREQ(object->metaObject()->className(), "KVAmbrelPlugin");

  EXPECT_EQ(object->qt_metacast(nullptr), nullptr);
  EXPECT_EQ(object->qt_metacast("KVAmbrelPlugin"), static_cast<void*>(object));
  EXPECT_EQ(object->qt_metacast("KVEffectInterface"), static_cast<void*>(plugin));
  EXPECT_EQ(object->qt_metacast(KVEffectInterface_iid), static_cast<void*>(plugin));
  // The interface is a separate base class with its own address inside the object. A cast through
  // void* must therefore name the type it wants, and the two pointers cannot be swapped.
  EXPECT_NE(static_cast<void*>(plugin), static_cast<void*>(object));
  EXPECT_EQ(object->qt_metacast("QObject"), static_cast<void*>(object));
  EXPECT_EQ(object->qt_metacast("SomethingElse"), nullptr);
}

TEST(PluginLoading, OneInstanceUntilItIsDeleted) {
  QLibrary file(QString::fromLocal8Bit(KV_PLUGIN_FILE));
  // The exported C function that Qt's plug-in macro generates and QPluginLoader calls; resolve()
  // loads the file if need be.
  auto instance = reinterpret_cast<InstanceFn>(file.resolve("qt_plugin_instance"));
  ASSERT_NE(instance, nullptr);
  QObject* first = instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instance(), first);
  // Qt holds the instance through a guarded pointer that turns null on deletion, so the next call
  // builds a new object. The new one may land at the old address, so it is not compared with
  // first.
  delete first;
  QObject* second = instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(instance(), second);
}

TEST(PluginLoading, FeedbackImageOfAnotherKindDoesNotLoadTheLibrary) {
  QPluginLoader loader(QString::fromLocal8Bit(KV_PLUGIN_FILE));
  KVEffectInterface* plugin = qobject_cast<KVEffectInterface*>(loader.instance());
  ASSERT_NE(plugin, nullptr);
  // Another test in the same process may have loaded the library already, so the state is compared
  // with this earlier value instead of with false.
  const bool loadedBefore = QLibrary(QString::fromLocal8Bit(KV_REAL_IMLIB)).isLoaded();
  KVQtImage view{nullptr, 0, 101, 101, IMTYPE_QIMAGE_8UBGRA};
  // The call reports 1 even though it leaves the view's width alone and loads nothing.
  EXPECT_EQ(plugin->uiFeedbackImage(&view, static_cast<KVUIFeedbackImageType>(1)), 1);
  EXPECT_EQ(QLibrary(QString::fromLocal8Bit(KV_REAL_IMLIB)).isLoaded(), loadedBefore);
  EXPECT_EQ(view.width, 101);
}

TEST(PluginLoading, LoadNameMapsToAnAbsolutePathOfTheLibraryFile) {
  EXPECT_EQ(AMBDLL, QStringLiteral("kviambrel50"));
  EXPECT_EQ(kvLibraryFileName(AMBDLL), QStringLiteral("libkviAmbrel50.so"));
  // The lookup is case-sensitive and takes the lower-case load name only; the spelling used in the
  // file name gives an empty result, as does an unknown name.
  EXPECT_TRUE(kvLibraryFileName(QStringLiteral("kviAmbrel50")).isEmpty());
  EXPECT_TRUE(kvResolveLibraryPath(QStringLiteral("other")).isEmpty());

  const QString path = kvResolveLibraryPath(AMBDLL);
  EXPECT_TRUE(QFileInfo(path).isAbsolute()) << qPrintable(path);
  EXPECT_TRUE(path.endsWith(QStringLiteral("/libkviAmbrel50.so"))) << qPrintable(path);
  // A test program has no library beside it: the build tree's copy.
  EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(QString::fromLocal8Bit(KV_REAL_IMLIB)).canonicalFilePath());
  // A plug-in built without a path resolves to the same file as the free function.
  EXPECT_EQ(KVAmbrelPlugin().imagingLibraryPath(), path);
}

TEST(PluginLoading, PluginBindsTheLibraryBesideItNeverTheCurrentFolder) {
  // A plug-in folder holding the plug-in and, under the library's file name,
  // the stand-in; the current folder holds another stand-in of that name.
  QTemporaryDir folder, cwd;
  ASSERT_TRUE(folder.isValid() && cwd.isValid());
  const QString pluginCopy = folder.filePath(QStringLiteral("libkvAmbrelPlugin.so"));
  const QString libraryCopy = folder.filePath(QStringLiteral("libkviAmbrel50.so"));
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(KV_PLUGIN_FILE), pluginCopy));
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(KV_FAKE_IMLIB), libraryCopy));
  // If the library were looked up in the current folder, this copy would be bound and the step
  // below would return 5 instead of 1.
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(KV_FAKE_IMLIB_PARTIAL), cwd.filePath(QStringLiteral("libkviAmbrel50.so"))));
  // The current folder belongs to the whole process, so it is remembered here and put back at the
  // end for the tests that follow.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(cwd.path()));

  // Loading the copy, not the built file, makes the temporary folder the one beside the plug-in.
  QPluginLoader loader(pluginCopy);
  KVEffectInterface* plugin = qobject_cast<KVEffectInterface*>(loader.instance());
  ASSERT_NE(plugin, nullptr) << qPrintable(loader.errorString());
  // Opening the same path again yields the module already in the process, so its call counters are
  // the ones the plug-in's step changes.
  FakeLibrary beside(qPrintable(libraryCopy));
  ASSERT_TRUE(beside.ready());
  StepRecords step;
  plugin->libParamsMap(QStringLiteral("m5ambrel"));
  EXPECT_EQ(plugin->applyEffect(QStringLiteral("m5ambrel"), &step.io), 1);  // the partial one would give 5
  // Exactly one recorded call shows that the step reached this copy of the library, not merely
  // that some library returned 1.
  EXPECT_EQ(beside.call(FAKE_AMB50).count, 1);
  QDir::setCurrent(previous);
}

}  // namespace
