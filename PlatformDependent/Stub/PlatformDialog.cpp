/*
 * Shows nothing and answers at once as if the user had cancelled, whatever the texts.
 */
#include "PlatformDependent/PlatformDialog.h"

int PlatformShowErrorDialog(const char*, const char*, const char*)
{
    return IDCANCEL;
}
