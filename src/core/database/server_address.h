#pragma once
// The server's address as a connection takes it. The preferences can hold anything (an older
// version, or a hand, wrote them), and libpq reads more than an address there: a folder (a leading
// "/" or "@") is a local socket, where TLS does not apply and the password goes to whatever
// listens, and a comma list is several hosts, any of them such a folder.
#include <QString>

namespace kestrova {

// Empty when a connection may go to `host`, else the French reason for the server card. While the
// server must prove itself (`checked`: the shop's authority is installed) only one IP address or
// one host name is taken; without it the plain link takes the address as before.
QString serverAddressRefusal(const QString& host, bool checked);

} // namespace kestrova
