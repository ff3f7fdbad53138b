// SPDX-License-Identifier: GPL-3.0-or-later
// Multicast reception: an SDR program sends one stream to a group address and every receiver
// that joined the group gets it. Plain sockets, no Qt.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

namespace tarnview {

// IPv4 224.0.0.0/4 or IPv6 ff00::/8.
bool isMulticastAddress(const sockaddr& address);

// Where a socket for the group binds: an IPv4 group itself, so that only its datagrams arrive;
// for IPv6 the wildcard address with the group's port, since a link-local group cannot be bound
// without naming an interface.
sockaddr_storage multicastBindAddress(const sockaddr& group, socklen_t size);

// Lets several receivers on one machine bind the same group and port; call before bind.
void shareMulticastPort(int socket);

struct MulticastJoin {
    std::vector<std::string> interfaces;  // the names of those joined on; empty: none
    int error = 0;                        // errno of the last refused join
};

// Joins the group on every interface that is up and takes multicast, loopback included, since
// a route for the group may point at one interface while the sender uses another; an IPv6
// address with a scope ("ff02::1%eth0") joins only on that interface.
MulticastJoin joinMulticastGroup(int socket, const sockaddr& group);

}  // namespace tarnview
