// Session commands that load and inspect modules.
#include <filesystem>
#include "host/loader/loader.h"
#include "host/plugins/registry.h"
#include "host/session/session.h"

namespace host
{
namespace
{
// Only the last path component is printed, e.g. "lib/m.so" prints as "m.so".
std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string Load(const std::vector<std::string>& args, std::ostream& out)
{
	if (args.size() != 1)
		return "usage: load PATH";
	if (Status error = LoadModule(args[0]); !error.ok())
		return error.message();
	out << "loaded " << FileName(args[0]) << '\n';
	return std::string();
}

std::string Unload(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return "usage: unload";
	// The name is read before unloading, so the message can name the module that was unloaded.
	const std::string name = FileName(LoadedModulePath());
	if (Status error = UnloadModule(); !error.ok())
		return error.message();
	out << "unloaded " << name << '\n';
	return std::string();
}

std::string Plugins(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return "usage: plugins";
	// Prints the count with its noun, then one line per plug-in with its kind, id, name, info and
	// disk level.
	const auto plugins = ListPlugins();
	out << plugins.size() << (plugins.size() == 1 ? " plug-in" : " plug-ins") << '\n';
	for (const auto& p : plugins)
		out << "  " << p.kind << ' ' << p.id << " \"" << p.name << "\" info " << p.info << " disklevel " << p.disklevel << '\n';
	return std::string();
}

std::string Module(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return "usage: module";
	const voduv::ModuleRecord* record = LoadedModuleRecord();
	if (!record)
		return "module: no module is loaded";
	if (!record->modules)
	{
		out << "module record without a module entity\n";
		return std::string();
	}
	// Treats each entity on the record's modules list as a module entity. The dependency count is
	// printed as stored, but the ids are listed only when the array is not null.
	for (const voduv::EntityBase* e = record->modules; e; e = e->next)
	{
		const auto* m = static_cast<const voduv::ModuleEntity*>(e);
		out << "module " << m->id.GetCString() << '\n';
		out << "  dependencies " << m->dependencyCount << '\n';
		for (Int i = 0; i < m->dependencyCount && m->dependencies; ++i)
			out << "    " << m->dependencies[i].GetCString() << '\n';
		Int count = 0;
		// Declarations are counted first over the plain next links, then listed through
		// NextDeclaration.
		for (const voduv::EntityBase* d = m->declarations; d; d = d->next)
			++count;
		out << "  declarations " << count << '\n';
		// Each declaration is reported resolved or unresolved by what LoadDeclarationCache answers
		// for its cache.
		for (const voduv::DeclarationEntity* d = m->declarations; d; d = d->NextDeclaration())
			out << "    " << d->id.GetCString() << (voduv::LoadDeclarationCache(&d->cache) ? " resolved" : " unresolved")
				<< '\n';
	}
	return std::string();
}
} // namespace

void AddLoaderCommands(Session& s)
{
	s.AddCommand("load", "load PATH: loads and starts a module file", Load);
	s.AddCommand("unload", "unload: ends and unloads the loaded module", Unload);
	s.AddCommand("plugins", "plugins: lists the registered plug-ins", Plugins);
	s.AddCommand("module", "module: prints the loaded module's id, dependencies and declarations", Module);
}
} // namespace host
