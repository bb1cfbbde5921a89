#pragma once
// A certificate authority made for one test by the openssl program, in a temporary folder, and the
// server certificates it signs: no key is ever kept beyond the test, none is committed.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrova::test {

class TestAuthority {
public:
    struct Issued {
        QString certificateFile;
        QString keyFile;  // mode 0600, as the server asks of its key
    };

    // Makes the authority's key and self-signed certificate; error() says why when that failed.
    explicit TestAuthority(const QString& name);
    QString certificateFile() const { return dir_.filePath(QStringLiteral("authority.crt")); }
    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // A server certificate signed by this authority, carrying these IP addresses as its names.
    Issued issue(const QString& name, const QStringList& ipAddresses);

private:
    bool openssl(const QStringList& arguments);

    QTemporaryDir dir_;
    QString error_;
    int serial_ = 1;
};

// Points HOME at a folder of the test's own for the object's life, with the given authority
// installed as the till's .postgresql/root.crt (none when `authorityFile` is empty, or with the
// given bytes in its place), and puts the previous HOME back after.
class TillHome {
public:
    explicit TillHome(const QString& authorityFile = {});
    static TillHome withAuthorityBytes(const QByteArray& bytes);
    ~TillHome();
    TillHome(TillHome&&) = delete;
    QString path() const { return dir_.path(); }

private:
    struct Bytes {
        QByteArray bytes;
    };
    explicit TillHome(const Bytes& bytes);
    void install(const QByteArray& bytes);

    QTemporaryDir dir_;
    QByteArray previous_;
};

} // namespace kestrova::test
