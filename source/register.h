// The module's identity, made by the register unit.
#pragma once
#include "sdk/entity.h"

// The module entity "com.Kolmworks.Tarvo": the defining module of the module's typed data types.
extern voduv::ModuleEntity g_tarvoModule;
