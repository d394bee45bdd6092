#pragma once

// The box's control socket: a Unix stream socket for qnvsimctl. One command line per
// connection; the answer is written back and the connection closed. Only the user who runs
// the box may connect (file mode 0600, peer credentials checked).

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct pollfd;

namespace qnvsim {

class ControlSocket {
public:
    using Handler = std::function<QString(const QString &line)>;

    ~ControlSocket();
    bool listen(const QString &path, QString *error);
    void close();
    bool isListening() const { return m_listenFd >= 0; }
    QString path() const { return m_path; }

    // Adds the descriptors to watch; after poll(), serves what is ready from the same slots.
    void addPollFds(std::vector<pollfd> &fds) const;
    void serve(const std::vector<pollfd> &fds, size_t first, const Handler &handler);

private:
    struct Client {
        int fd = -1;
        QByteArray buffer;
    };
    void accept();
    void drop(size_t index);

    int m_listenFd = -1;
    QString m_path;
    std::vector<Client> m_clients;
};

} // namespace qnvsim
