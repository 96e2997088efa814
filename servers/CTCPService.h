// CTCPService is a service entry: one saved server, the row of a server list
// as the user sees it (check box, "Name", "IP Address", "Service", "Port").
// A plain value; a "*.srt" file holds a list of them (see SrtFormat.h), a
// CTolvaneDoc owns the ones it loaded.
#pragma once

#include <QString>
#include <utility>

class CTCPService {
public:
    CTCPService() = default;
    CTCPService(bool enabled, QString name, QString address, QString service, QString port)
        : m_bEnabled(enabled),
          m_strName(std::move(name)),
          m_strPort(std::move(port)),
          m_strAddress(std::move(address)),
          m_strService(std::move(service)) {}

    bool operator==(const CTCPService&) const = default;

    bool m_bEnabled = false;  // the row's check box: "Rerun All Tests" tests it
    QString m_strName;        // column 0 "Name": server name or address as entered
    QString m_strPort;        // column 3 "Port": decimal text as shown
    QString m_strAddress;     // column 1 "IP Address": dotted text as shown
    QString m_strService;     // column 2 "Service": service name as shown
};
