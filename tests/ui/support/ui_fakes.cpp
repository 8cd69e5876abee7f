#include "ui_fakes.hpp"
