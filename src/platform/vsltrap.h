#pragma once

void vslTrapInstall();
