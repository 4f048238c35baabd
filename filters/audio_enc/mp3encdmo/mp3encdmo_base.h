/* Stands in for the header of mp3encdmo_base.idl: the base COM declarations
   come from the Windows SDK. */
#ifndef MP3ENCDMO_BASE_H
#define MP3ENCDMO_BASE_H
#include <unknwn.h>
#endif
