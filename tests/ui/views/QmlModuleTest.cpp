// Every QML file of the application compiles with the QML modules and plugins this machine has.
// A module that is only on a developer's machine (installed by hand, missing from scripts/deps)
// fails here by name instead of showing a broken window on a user's first run.

#include "ui/UiTest.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

using namespace parlune::testing;

namespace {

// Qt's own warnings while a component compiles: a missing module or plugin is reported there
// before (or instead of) the component's error string.
class WarningCollector {
public:
    WarningCollector() {
        active_ = this;
        previous_ = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    QStringList take() {
        QMutexLocker lock(&mutex_);
        return std::exchange(messages_, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (active_ != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&active_->mutex_);
            active_->messages_.append(message);
        }
        if (active_ != nullptr && active_->previous_ != nullptr) active_->previous_(type, context, message);
    }

    static inline WarningCollector* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QMutex mutex_;
    QStringList messages_;
};

bool namesMissingPiece(const QString& text) {
    return text.contains(QStringLiteral("is not installed")) || text.contains(QStringLiteral("not found")) ||
           text.contains(QStringLiteral("Cannot load library")) || text.contains(QStringLiteral("is not a type"));
}

QStringList moduleFiles(const QString& suffix) {
    QStringList files;
    QDirIterator it(QStringLiteral(":/qt/qml/Parlune"), {QStringLiteral("*.") + suffix}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    files.sort();
    return files;
}

TEST(QmlModule, EveryFileCompilesWithTheInstalledModulesAndPlugins) {
    auto& engine = uiEngine();
    const QStringList files = moduleFiles(QStringLiteral("qml"));
    ASSERT_FALSE(files.isEmpty()) << "no QML files in the module's resources";

    WarningCollector warnings;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QQmlComponent component(&engine);
        if (source.readAll().contains("pragma Singleton")) {
            // A singleton cannot be a component of its own: one that uses it compiles it.
            const QString name = QFileInfo(file).baseName();
            component.setData(QStringLiteral("import QtQml\nimport Parlune\nQtObject { property var probe: %1 }").arg(name).toUtf8(),
                              QUrl(QStringLiteral("qrc:/qt/qml/Parlune/Probe%1.qml").arg(name)));
        } else {
            component.loadUrl(QUrl(QStringLiteral("qrc") + file), QQmlComponent::PreferSynchronous);
        }
        waitUntil([&] { return !component.isLoading(); }, std::chrono::seconds(10));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        for (const QString& message : warnings.take()) {
            EXPECT_FALSE(namesMissingPiece(message)) << message.toStdString();
        }
    }
}

// Transcripts, model replies, words and names reach these texts from outside; a text left to guess
// its format draws markup in them and fetches the images it names. Every text element of the module
// says it is plain (the shared PageText does, for all its uses).
TEST(QmlModule, EveryTextElementIsPlainText) {
    static const QRegularExpression element(QStringLiteral("\\b(Text|TextEdit|TextArea|Label)\\s*\\{"));
    static const QRegularExpression plain(QStringLiteral("textFormat:\\s*(Text|TextEdit)\\.PlainText"));
    for (const QString& file : moduleFiles(QStringLiteral("qml"))) {
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(source.readAll());
        for (auto it = element.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            qsizetype end = match.capturedEnd();
            for (int depth = 1; end < text.size() && depth > 0; ++end) depth += text[end] == u'{' ? 1 : text[end] == u'}' ? -1 : 0;
            const QString block = text.mid(match.capturedStart(), end - match.capturedStart());
            EXPECT_TRUE(plain.match(block).hasMatch())
                << file.toStdString() << " line " << text.left(match.capturedStart()).count(u'\n') + 1 << ": a "
                << match.captured(1).toStdString() << " without textFormat PlainText";
        }
    }
}

TEST(QmlModule, EveryImageOfTheModuleHasAnInstalledReader) {
    const auto formats = QImageReader::supportedImageFormats();
    for (const QString& suffix : {QStringLiteral("svg"), QStringLiteral("png")}) {
        const QStringList files = moduleFiles(suffix);
        if (files.isEmpty()) continue;
        EXPECT_TRUE(formats.contains(suffix.toLatin1())) << "no image plugin for ." << suffix.toStdString() << " files";
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            QImageReader reader(file);
            EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
        }
    }
}

}  // namespace
