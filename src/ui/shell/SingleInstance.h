#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace parlune {

// One desktop application per user session. The first process holds a lock file and listens on a
// local socket beside it (in $XDG_RUNTIME_DIR/parlune, private to the user); a later process finds
// the lock taken, hands its arguments (URLs, or none for a re-open) to the running one and exits.
//
// The socket stays served whatever its clients do: a connection that sends no message within
// idleTimeoutMs is dropped, at most maxConnections are open at once (a new one drops the oldest),
// and when no descriptor is left to accept with, accepting pauses and is tried again shortly; the
// socket itself is never closed or removed while the application runs.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr int idleTimeoutMs = 3000;
    static constexpr std::size_t maxConnections = 16;
    static constexpr int acceptRetryMs = 250;

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR/parlune, else a per-user folder in
    // the temporary folder.
    static QString defaultFolder();

    // Takes the lock when no other process holds it; listen() then serves later launches. None when another process holds it (`heldByAnother` set) or when the folder is
    // unusable (a log line; the application then runs without the check).
    static std::unique_ptr<SingleInstance> claim(const QString& folder, bool& heldByAnother);

    // Sends the arguments to the process that holds the lock and waits (bounded) for its receipt.
    // Needs a QCoreApplication. False, with a log line, when it could not be delivered.
    static bool forward(const QString& folder, const QStringList& arguments);

    ~SingleInstance() override;

    // Starts serving later launches (needs the QCoreApplication); false, with a log line, when the
    // socket cannot be made.
    bool listen();

    // Connections accepted and not yet closed.
    std::size_t openConnections();

signals:
    // Arguments of a later launch; empty for a plain re-open.
    void argumentsReceived(const QStringList& arguments);
    // An edge of the hotkey handed over by the compositor's key bindings (parlune hotkey press /
    // release): true for a press.
    void hotkeyEdgeReceived(bool pressed);

private:
    SingleInstance(int lockFd, QString socketPath);
    void acceptPending();
    void serve(QLocalSocket* connection);

    int lockFd_;
    QString socketPath_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer acceptRetry_;
    bool exhaustionReported_ = false;
    std::deque<QPointer<QLocalSocket>> connections_;  // oldest first
};

}  // namespace parlune
