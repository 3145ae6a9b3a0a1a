#include "conf/writer.h"

#include "conf/quoted_text.h"

namespace orvel::conf {
namespace {

template <typename List>
std::string joined(const List& list) {
  std::string out;
  for (const auto& entry : list) {
    if (!out.empty()) out += ", ";
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>) {
      out += entry;
    } else {
      out += entry.String();
    }
  }
  return out;
}

// One "Key = Value" line; none for an empty value. Text for people to read
// shows the value only as far as a quoted configuration value may show.
void writeLine(std::string& out, const char* key, const std::string& value, bool hide_secrets) {
  if (value.empty()) return;
  out += key;
  out += " = ";
  out += hide_secrets ? hideSecrets(value, TextPlace::ValueOf(key)) : value;
  out += '\n';
}

// The endpoint as the parser reads it back. The display form brackets any
// host with a colon, but the parser takes a host whose only colon is its
// first character as a name, and reads brackets only around an IPv6 literal:
// so brackets go exactly where the parser requires them.
std::string endpointText(const Endpoint& endpoint) {
  if (endpoint.Host.find(':', 1) != std::string::npos) {
    return "[" + endpoint.Host + "]:" + std::to_string(endpoint.Port);
  }
  return endpoint.Host + ":" + std::to_string(endpoint.Port);
}

std::string toText(const Config& config, bool hide_secrets) {
  const auto& iface = config.Interface;
  // An absent key (all zero) is no secret and is written as it is.
  auto secret = [&](std::string& out, const char* name, const Key& key) {
    writeLine(out, name, key.String(), hide_secrets && !key.IsZero());
  };
  auto line = [&](std::string& out, const char* name, const std::string& value) {
    writeLine(out, name, value, hide_secrets);
  };
  std::string out = "[Interface]\n";
  secret(out, "PrivateKey", iface.PrivateKey);
  if (hide_secrets && !iface.PrivateKey.IsZero()) {
    out += "# PublicKey = " + iface.PrivateKey.Public().String() + "\n";
  }
  if (iface.ListenPort > 0) line(out, "ListenPort", std::to_string(iface.ListenPort));
  line(out, "Address", joined(iface.Addresses));
  std::string dns = joined(iface.DNS);
  const std::string search = joined(iface.DNSSearch);
  if (!dns.empty() && !search.empty()) dns += ", ";
  line(out, "DNS", dns + search);
  if (iface.MTU > 0) line(out, "MTU", std::to_string(iface.MTU));
  if (iface.TableOff) line(out, "Table", "off");
  line(out, "PreUp", iface.PreUp);
  line(out, "PostUp", iface.PostUp);
  line(out, "PreDown", iface.PreDown);
  line(out, "PostDown", iface.PostDown);
  for (const Peer& peer : config.Peers) {
    out += "\n[Peer]\n";
    line(out, "PublicKey", peer.PublicKey.String());
    if (!peer.PresharedKey.IsZero()) {
      secret(out, "PresharedKey", peer.PresharedKey);
    }
    line(out, "AllowedIPs", joined(peer.AllowedIPs));
    if (!peer.Endpoint.IsEmpty()) line(out, "Endpoint", endpointText(peer.Endpoint));
    if (peer.PersistentKeepalive > 0) {
      line(out, "PersistentKeepalive", std::to_string(peer.PersistentKeepalive));
    }
  }
  return out;
}

}  // namespace

std::string ToWgQuick(const Config& config) { return toText(config, /*hide_secrets=*/false); }

std::string ToWgQuickWithSecretsHidden(const Config& config) {
  return toText(config, /*hide_secrets=*/true);
}

}  // namespace orvel::conf
