#include "server/web_page.h"

#include "server/web_page_html.h"  // generated from web/index.html

std::string_view WebPage() {
    return std::string_view(reinterpret_cast<const char*>(WEB_PAGE_HTML), sizeof WEB_PAGE_HTML);
}
