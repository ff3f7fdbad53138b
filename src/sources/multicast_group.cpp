// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/multicast_group.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnview {
namespace {

// The interfaces a group can be joined on, each name once (getifaddrs lists one per address).
std::vector<std::pair<std::string, unsigned>> multicastInterfaces() {
    std::vector<std::pair<std::string, unsigned>> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return found;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // Loopback is accepted on its own flag, because it may be up without announcing multicast.
        if ((flags & IFF_UP) == 0 || (flags & (IFF_MULTICAST | IFF_LOOPBACK)) == 0) {
            continue;
        }
        const unsigned index = ::if_nametoindex(entry->ifa_name);
        const bool known =
            std::ranges::any_of(found, [&](const auto& seen) { return seen.second == index; });
        // Index 0 means the name no longer resolves, as when an interface goes away after the list
        // was taken.
        if (index != 0 && !known) {
            found.emplace_back(entry->ifa_name, index);
        }
    }
    ::freeifaddrs(list);
    return found;
}

// Any family other than AF_INET is read as IPv6, so callers must pass one of the two. On failure
// errno is left for the caller to pick up.
bool join(int socket, const sockaddr& group, unsigned index) {
    if (group.sa_family == AF_INET) {
        ip_mreqn request{};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in&>(group).sin_addr;
        request.imr_ifindex = static_cast<int>(index);
        return ::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
    }
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6&>(group).sin6_addr;
    request.ipv6mr_interface = index;
    return ::setsockopt(socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
}

}  // namespace

bool isMulticastAddress(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        // IN_MULTICAST tests the top bits of a host-order number, while the socket address holds
        // network order.
        const in_addr_t host = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
        return IN_MULTICAST(host);
    }
    if (address.sa_family == AF_INET6) {
        return IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    }
    return false;
}

sockaddr_storage multicastBindAddress(const sockaddr& group, socklen_t size) {
    sockaddr_storage bound{};
    // The copy carries the family and port over, so the IPv6 branch only has to replace the
    // address and clear the scope.
    std::memcpy(&bound, &group, std::min<std::size_t>(size, sizeof bound));
    if (group.sa_family == AF_INET6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(bound);
        address.sin6_addr = in6addr_any;
        address.sin6_scope_id = 0;
    }
    return bound;
}

void shareMulticastPort(int socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Bound to the wildcard, an IPv6 socket would otherwise also get every other group some
    // program on this machine joined on the same port.
    const int off = 0;
    ::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof off);
}

// Success is judged by interfaces, not by error: if one interface joins and another refuses, both
// fields are filled.
MulticastJoin joinMulticastGroup(int socket, const sockaddr& group) {
    MulticastJoin result;
    if (group.sa_family == AF_INET6) {
        const unsigned scope = reinterpret_cast<const sockaddr_in6&>(group).sin6_scope_id;
        if (scope != 0) {
            char name[IF_NAMESIZE] = {};
            if (join(socket, group, scope)) {
                // The join already holds at this point, so if the name can't be looked up the
                // interface is reported by its number instead.
                result.interfaces.emplace_back(
                    ::if_indextoname(scope, name) != nullptr ? name : std::to_string(scope));
            } else {
                result.error = errno;
            }
            return result;
        }
    }
    for (const auto& [name, index] : multicastInterfaces()) {
        if (join(socket, group, index)) {
            result.interfaces.push_back(name);
        } else {
            result.error = errno;
        }
    }
    // With no interface to try, no join has set an error; ENODEV keeps an empty result from
    // looking like one without a cause.
    if (result.interfaces.empty() && result.error == 0) {
        result.error = ENODEV;
    }
    return result;
}

}  // namespace tarnview
