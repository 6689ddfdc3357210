#pragma once

int vslLoaderInit();  // 0, or -1 when a slot cannot be served
