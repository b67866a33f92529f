// Keeps the host library non-empty until its services land.
namespace host { int g_placeholder = 0; }
