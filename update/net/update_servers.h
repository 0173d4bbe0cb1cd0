// The board maker's update servers and the public DNS resolver the online
// update falls back to: build settings (the top CMakeLists.txt).
#pragma once

// The server of the releases being prepared ("FTMActiveFlag" absent or 1)
// and the public download server (any other value).
#ifndef FW_UPDATE_UPLOAD_HOST
#define FW_UPDATE_UPLOAD_HOST "update.tarn.com.tw"
#endif
#ifndef FW_UPDATE_DOWNLOAD_HOST
#define FW_UPDATE_DOWNLOAD_HOST "download.tarn.com.tw"
#endif
// Four decimal octets separated by commas.
#ifndef FW_PUBLIC_DNS_SERVER
#define FW_PUBLIC_DNS_SERVER 8, 8, 8, 8
#endif
