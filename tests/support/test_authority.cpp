/*
 * Runs the openssl command line to make a throwaway certificate authority and sign server
 * certificates with it, and swaps HOME so that a chosen root certificate is found there. The
 * constructor writes the shared configuration and the authority's key and certificate, which
 * issue() then reads from the same temporary folder. Failures are not thrown: they land in error_,
 * which is never cleared, so isValid() stays false after the first one.
 */
#include "test_authority.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace kestrova::test {

namespace {

// The extensions of the two kinds of certificate; the names of a server go in a file of its own.
const char* const kConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unnamed
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
)";

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

TestAuthority::TestAuthority(const QString& name) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (!writeFile(dir_.filePath("openssl.cnf"), kConfig)) {
        error_ = QStringLiteral("cannot write the openssl configuration");
        return;
    }
    // -nodes leaves the key unencrypted, so openssl asks for no passphrase.
    openssl({"req", "-x509", "-config", dir_.filePath("openssl.cnf"), "-extensions", "authority", "-newkey", "ec",
             "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", dir_.filePath("authority.key"), "-out",
             certificateFile(), "-days", "2", "-subj", "/CN=" + name});
}

TestAuthority::Issued TestAuthority::issue(const QString& name, const QStringList& ipAddresses) {
    // The serial goes into the file names as well as the certificate: the first call writes
    // server1.key and server1.crt, the second server2.*, so issuing the same name twice overwrites
    // nothing.
    const int serial = serial_++;
    const QString base = dir_.filePath(QStringLiteral("server%1").arg(serial));
    QByteArray extensions = "[server]\nbasicConstraints = critical,CA:FALSE\n"
                            "keyUsage = critical,digitalSignature,keyEncipherment\nextendedKeyUsage = serverAuth\n"
                            "authorityKeyIdentifier = keyid\nsubjectAltName = @names\n[names]\n";
    for (int i = 0; i < ipAddresses.size(); ++i) extensions += "IP." + QByteArray::number(i + 1) + " = " + ipAddresses[i].toUtf8() + "\n";
    Issued issued{base + ".crt", base + ".key"};
    if (!writeFile(base + ".ext", extensions)) {
        error_ = QStringLiteral("cannot write the certificate's extensions");
        return issued;
    }
    if (openssl({"req", "-new", "-config", dir_.filePath("openssl.cnf"), "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:P-256", "-nodes", "-keyout", issued.keyFile, "-out", base + ".csr", "-subj", "/CN=" + name}))
        openssl({"x509", "-req", "-in", base + ".csr", "-CA", certificateFile(), "-CAkey", dir_.filePath("authority.key"),
                 "-set_serial", QString::number(serial), "-days", "2", "-extfile", base + ".ext", "-extensions", "server",
                 "-out", issued.certificateFile});
    QFile::setPermissions(issued.keyFile, QFile::ReadOwner | QFile::WriteOwner);
    return issued;
}

bool TestAuthority::openssl(const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not start, and the exit code means
    // something only after a normal exit.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1: %2 %3").arg(arguments.value(0), p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

TillHome::TillHome(const QString& authorityFile) : previous_(qgetenv("HOME")) {
    qputenv("HOME", dir_.path().toUtf8());
    if (!authorityFile.isEmpty()) {
        QFile file(authorityFile);
        if (file.open(QIODevice::ReadOnly)) install(file.readAll());
    }
}

TillHome::TillHome(const Bytes& bytes) : previous_(qgetenv("HOME")) {
    qputenv("HOME", dir_.path().toUtf8());
    install(bytes.bytes);
}

// The move constructor is deleted, so this relies on the result being built directly in the
// caller's object; HOME is thus set and put back once.
TillHome TillHome::withAuthorityBytes(const QByteArray& bytes) { return TillHome(Bytes{bytes}); }

// The body runs before dir_ is destroyed, so HOME no longer names the folder when it is removed.
TillHome::~TillHome() { qputenv("HOME", previous_); }

void TillHome::install(const QByteArray& bytes) {
    QDir(dir_.path()).mkpath(".postgresql");
    writeFile(dir_.filePath(".postgresql/root.crt"), bytes);
}

} // namespace kestrova::test
