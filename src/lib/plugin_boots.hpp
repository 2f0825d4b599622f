#pragma once
// Which plugins run in a session, and what the session needs to run them: one boot per chosen
// plugin (its id, Lua text, messages in the page's language, capabilities and digest) and the
// chosen plugins' rules in one bundle, each rule tagged with its plugin and the world's
// switches and edits applied. Starts nothing, keeps nothing, writes nothing.

#include <string_view>
#include <vector>

#include "scripting/jobs.hpp"
#include "plugin/discover.hpp"
#include "plugin/rules.hpp"
#include "profiles/profile.hpp"

namespace lib {

struct PluginBoots {
  std::vector<net::PluginBoot> boots;  // in the order chosen
  plugin::Rules rules;
};

// The choice itself, over installed plugins (the application's first): with no world only the
// application's plugins that name no game; with one, a plugin naming games only for a world of
// one of them, then the application's unless switched off, the user's only when approved with
// their current digest. A user's plugin whose id the application's plugins use never runs, so
// an id boots once and user code never gets a bundled plugin's state or capabilities.
PluginBoots choose_boots(const plugin::PluginList& installed, const profiles::Profile* world,
                         std::string_view language);

// Both plugin roots as installed now: the application's (from the resource folder) and the
// user's; fails only when the user's Plugins folder cannot be made.
base::Result<plugin::PluginList> installed_plugins();

// Discovers both plugin roots and chooses for the page's language; nothing when the user's
// Plugins folder cannot be made.
PluginBoots plugin_boots(const profiles::Profile* world);
// The same, telling that failure apart from a world that runs no plugin.
base::Result<PluginBoots> discover_boots(const profiles::Profile* world);

}  // namespace lib
