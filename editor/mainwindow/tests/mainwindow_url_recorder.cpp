#include "mainwindow_url_recorder.h"
