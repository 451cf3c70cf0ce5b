#include "ui/shell/SingleInstance.h"

#include "core/log/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace parlune {
namespace {

constexpr qint64 maximumMessage = 64 * 1024;
constexpr int forwardTimeoutMs = 5000;

QString lockPath(const QString& folder) { return folder + "/instance.lock"; }
QString socketPath(const QString& folder) { return folder + "/instance.socket"; }

}  // namespace

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + "/parlune";
    return QDir::tempPath() + "/parlune-" + QString::number(::getuid());
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& folder, bool& heldByAnother) {
    heldByAnother = false;
    const QByteArray folderPath = QFile::encodeName(folder);
    if (::mkdir(folderPath.constData(), 0700) != 0 && errno != EEXIST) {
        log::line("⚠️ Cannot create " + folder.toStdString() + ": " + std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (::lstat(folderPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        log::line("⚠️ " + folder.toStdString() + " is not a folder of this user; single-instance check skipped");
        return nullptr;
    }
    if ((info.st_mode & 077) != 0) {
        // Others could replace the socket or the lock there; the folder is ours, so it is made private.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        const bool repaired = ::chmod(folderPath.constData(), 0700) == 0;
        log::line("⚠️ " + folder.toStdString() + " was open to other users (mode " + mode + ")" +
                  (repaired ? "; made private (0700)" : std::string("; cannot make it private: ") + std::strerror(errno)));
    }
    const int fd = ::open(QFile::encodeName(lockPath(folder)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        log::line("⚠️ Cannot open " + lockPath(folder).toStdString() + ": " + std::strerror(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldByAnother = errno == EWOULDBLOCK;
        if (!heldByAnother) log::line("⚠️ Cannot lock " + lockPath(folder).toStdString() + ": " + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd, socketPath(folder)));
}

SingleInstance::SingleInstance(int lockFd, QString path) : lockFd_(lockFd), socketPath_(std::move(path)) {
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(acceptRetryMs);
    connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        if (notifier_) notifier_->setEnabled(true);
        acceptPending();
    });
}

SingleInstance::~SingleInstance() {
    notifier_.reset();
    for (auto& connection : connections_) delete connection.data();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    ::close(lockFd_);  // releases the lock
}

bool SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(socketPath_);
    auto fail = [&](const char* what) {
        log::line("⚠️ Cannot listen on " + socketPath_.toStdString() + ": " + what + std::strerror(errno));
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return fail("");
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // The lock is ours, so a socket file left here belongs to a process that is gone.
    ::unlink(path.constData());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return fail("");
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("");
    ::chmod(path.constData(), 0600);
    if (::listen(listenFd_, 64) != 0) return fail("");
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

std::size_t SingleInstance::openConnections() {
    std::erase_if(connections_, [](const QPointer<QLocalSocket>& connection) { return connection.isNull(); });
    return connections_.size();
}

void SingleInstance::acceptPending() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors (or memory): the waiting client stays queued; pause and try again
            // rather than spin on a socket that stays readable.
            if (!exhaustionReported_) {
                log::line("⚠️ Cannot accept a connection on " + socketPath_.toStdString() + ": " + std::strerror(errno) +
                          "; trying again shortly");
                exhaustionReported_ = true;
            }
            notifier_->setEnabled(false);
            acceptRetry_.start();
            return;
        }
        exhaustionReported_ = false;
        if (openConnections() >= maxConnections) {
            QPointer<QLocalSocket> oldest = connections_.front();
            connections_.pop_front();
            if (oldest) {
                oldest->abort();
                oldest->deleteLater();
            }
        }
        auto* connection = new QLocalSocket(this);
        if (!connection->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete connection;
            continue;
        }
        connections_.emplace_back(connection);
        serve(connection);
    }
}

void SingleInstance::serve(QLocalSocket* connection) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // A client that says nothing is not waited for.
    auto* idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    idle->start(idleTimeoutMs);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
        if (!connection->canReadLine()) {
            if (connection->bytesAvailable() > maximumMessage) {
                connection->abort();
                connection->deleteLater();
            }
            return;
        }
        const auto document = QJsonDocument::fromJson(connection->readLine(maximumMessage));
        const auto hotkey = document.object().value("hotkey").toString();
        if (document.isObject() && (hotkey == "press" || hotkey == "release")) {
            connection->write("ok\n");
            connection->disconnectFromServer();
            emit hotkeyEdgeReceived(hotkey == "press");
            return;
        }
        const auto arguments = document.object().value("arguments");
        if (!document.isObject() || !arguments.isArray()) {
            log::line("⚠️ Ignored a malformed message from another parlune process");
            connection->abort();
            connection->deleteLater();
            return;
        }
        QStringList list;
        for (const auto& argument : arguments.toArray()) list << argument.toString();
        connection->write("ok\n");
        connection->disconnectFromServer();
        emit argumentsReceived(list);
    });
}

bool SingleInstance::forward(const QString& folder, const QStringList& arguments) {
    const QDeadlineTimer deadline(forwardTimeoutMs);
    QLocalSocket socket;
    // The running process may have taken the lock a moment ago and not yet be listening.
    for (;;) {
        socket.connectToServer(socketPath(folder));
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) {
            log::line("⚠️ Parlune is running but does not answer on " + socketPath(folder).toStdString());
            return false;
        }
        QThread::msleep(50);
    }
    QJsonObject message{{"arguments", QJsonArray::fromStringList(arguments)}};
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            log::line("⚠️ Parlune did not confirm the forwarded request");
            return false;
        }
    }
    return socket.readLine().trimmed() == "ok";
}

}  // namespace parlune
