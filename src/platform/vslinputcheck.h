#pragma once

void vslCheckSummary();
