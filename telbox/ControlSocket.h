#pragma once

// The box's control socket: a Unix stream socket for qnvsimctl. One command line per
// connection; the answer is written back and the connection closed. An answer may come later
// (a command that waits for the line): the handler then answers nothing, and answer() sends it
// once it is known. Only the user who runs the box may connect (file mode 0600, peer
// credentials checked).

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct pollfd;

namespace qnvsim {

class ControlSocket {
public:
    // Answers the line now, or nothing when the answer comes later through answer(client).
    using Handler = std::function<std::optional<QString>(const QString &line, quint64 client)>;

    ~ControlSocket();
    bool listen(const QString &path, QString *error);
    void close();
    bool isListening() const { return m_listenFd >= 0; }
    QString path() const { return m_path; }

    // Adds the descriptors to watch; after poll(), serves what is ready from the same slots.
    void addPollFds(std::vector<pollfd> &fds) const;
    void serve(const std::vector<pollfd> &fds, size_t first, const Handler &handler);
    // Sends a later answer and closes that connection; false when the client has gone.
    bool answer(quint64 client, const QString &text);

private:
    struct Client {
        int fd = -1;
        QByteArray buffer;
        quint64 id = 0;
        bool waiting = false; // its line was read, the answer comes later
    };
    void accept();
    void drop(size_t index);

    int m_listenFd = -1;
    QString m_path;
    std::vector<Client> m_clients;
    quint64 m_nextId = 1;
};

} // namespace qnvsim
