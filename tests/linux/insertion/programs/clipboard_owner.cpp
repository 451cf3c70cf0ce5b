// A Qt application that copies: clipboard_owner TYPE=FILE... puts the bytes of each FILE on the
// clipboard as its TYPE (e.g. image/png=/tmp/picture.png), all in one copy, prints "owned" once
// the clipboard is its own and serves it until killed.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    auto* data = new QMimeData;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        const auto equals = argument.indexOf(QLatin1Char('='));
        QFile file(argument.mid(equals + 1));
        if (equals <= 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        data->setData(argument.left(equals), file.readAll());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    QTimer::singleShot(0, [] {
        std::printf(QGuiApplication::clipboard()->ownsClipboard() ? "owned\n" : "not owned\n");
        std::fflush(stdout);
    });
    return application.exec();
}
