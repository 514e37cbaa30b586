// A stand-in notification-area host for end-to-end tests: owns the
// StatusNotifierWatcher name on the session bus and accepts every item, so a
// program's tray icon counts as shown. Prints "ready" once it owns the name.
// Reads commands on standard input: "click <label>" activates the menu item
// of the last registered tray icon with that label and answers "clicked"
// (or "missing").
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs a single-threaded GLib main loop that serves both D-Bus calls and standard input.
// Registrations arrive through on_call and are stored as "bus-name/path" strings in the shared
// items list, which on_property reports back. A click command takes the newest entry, asks it over
// the bus for its menu path and layout, finds the label in that layout and sends the entry a click
// event. The XML declares what GDBus will accept, so a method or property absent here never
// reaches the two handlers.
constexpr char kIntrospection[] = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Filled by on_call in registration order. The order matters because click acts on the last
// element.
std::vector<std::string> items;
GDBusConnection* bus = nullptr;

// Blocks for up to 5000 ms and returns a reply the caller must unref, or null on any error, since
// no GError is collected. It takes over floating `parameters`. The main loop does not run while it
// waits, so on_call cannot grow `items` under a reference that click holds.
GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
  return g_dbus_connection_call_sync(bus, name.c_str(), path, interface, method, parameters, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// The id of the menu entry labelled `label` in a dbusmenu layout node.
int find_entry(GVariant* node, const std::string& label) {
  gint32 id;
  GVariant* properties;
  GVariant* children;
  // The @ formats hand out new references to the property dictionary and the child array, which is
  // why both are released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  int found = -1;
  const char* text = nullptr;
  // "&s" borrows the text from `properties`, so it must be compared before that is released. The
  // match is exact, so a mnemonic underscore in the label counts.
  if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
  // Depth first, stopping at the first match: with "File" (id 1) holding "Quit" (id 2), looking
  // for "Quit" skips id 1, recurses and returns 2. A result of -1 means no entry matched.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_child_value(children, i);
    // Elements of an "av" array are boxed variants, so each is unwrapped to reach the (ia{sv}av)
    // node that the recursion expects.
    GVariant* inner = g_variant_get_variant(child);
    found = find_entry(inner, label);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

bool click(const std::string& label) {
  if (items.empty()) return false;
  const std::string& item = items.back();
  // For ":1.42/org/app/item" this gives name ":1.42" and path "/org/app/item". Without a slash the
  // whole string is the bus name and the path falls back to the default one.
  const auto slash = item.find('/');
  const std::string name = item.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
  GVariant* menu = call(name, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  if (!menu) return false;
  GVariant* boxed;
  // Properties.Get wraps its value in a variant. The path is copied into a std::string before the
  // variant that owns the text is released.
  g_variant_get(menu, "(v)", &boxed);
  const std::string menu_path = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(menu);
  // Parent 0 is the root of the menu, depth -1 asks for the whole tree, and an empty name list
  // asks for all properties, the label among them.
  GVariant* layout = call(name, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return false;
  guint32 revision;
  GVariant* root;
  // Taking the root with @ keeps it as one variant in the same shape as a child node, so
  // find_entry can start from it.
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  const int id = find_entry(root, label);
  g_variant_unref(root);
  g_variant_unref(layout);
  if (id < 0) return false;
  GVariant* done = call(name, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (done) g_variant_unref(done);
  // A reply only shows that the program answered the event call, not that the menu action has
  // finished.
  return done != nullptr;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  // End of input or a read error ends the process, so closing the pipe is the way to stop this
  // host.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) std::exit(0);
  // The line end is stripped in place and the text copied, so `line` can be freed at once.
  std::string command = g_strchomp(line);
  g_free(line);
  if (command.rfind("click ", 0) == 0) std::printf(click(command.substr(6)) ? "clicked\n" : "missing\n");
  std::fflush(stdout);
  // TRUE keeps the watch installed for the next command.
  return TRUE;
}

void on_call(GDBusConnection* connection, const char* sender, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    // Items register by object path or by bus name; keep "bus-name/path".
    std::string id = item[0] == '/' ? std::string(sender) + item : std::string(item);
    items.push_back(id);
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", id.c_str()), nullptr);
  }
  // Each declared method returns nothing, so one empty reply serves them all, including the host
  // registration that needs no other work.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                      gpointer) {
  // Reporting a registered host tells programs that someone is displaying their icons.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The remaining declared property is the item list. Giving the builder its type up front makes
  // an empty list a valid "as" value.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

}  // namespace

int main() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake_tray_host: %s\n", error->message);
    return 1;
  }
  // The object is exported before the name is requested, so a program that sees the name appear
  // can call it right away.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer) {
        // Flushing matters when standard output is a pipe, where the line would otherwise sit in
        // the buffer while the reader waits.
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const char*, gpointer) { std::exit(1); }, nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_command, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
