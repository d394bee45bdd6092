# Build settings of the suite. Every value that a stored file, a peer or another program must
# agree on is set here once and reaches the code through the generated header qvsettings.h.
# Override any of them with -DNAME=value when configuring.

# Database passwords (SQLCipher keys). DYpzdb.db and LSsjdb.db share one.
set(QV_ADATA_PASSWORD   "QiWei-Adata-2012"  CACHE STRING "Password of Data/Adata.db (server database)")
set(QV_BDATA_PASSWORD   "QiWei-Bdata-2012"  CACHE STRING "Password of Data/Bdata.db (call records)")
set(QV_PRINTDB_PASSWORD "QiWei-Print-2012"  CACHE STRING "Password shared by Data/DYpzdb.db and Data/LSsjdb.db")

# The data-service link.
set(QV_LINK_KEY          "QV-link-7c1e59a2"  CACHE STRING "Key a client gives in its hello; the server refuses others")
set(QV_SERVER_CLASS      "TServerMethods1"   CACHE STRING "Server class name (matched without regard to case)")
set(QV_DEFAULT_PORT      "211"               CACHE STRING "Default TCP port of the data server")
set(QV_LINK_MAX_FRAME    "67108864"          CACHE STRING "Largest frame either side accepts, in bytes")
set(QV_LINK_CONNECT_TIMEOUT_MS "5000"        CACHE STRING "Client connect timeout")
set(QV_LINK_REQUEST_TIMEOUT_MS "60000"       CACHE STRING "Client wait for one answer")

# Scrambler key tables: 8 bytes as 16 hexadecimal digits.
set(QV_ENC_KEY           "5157524A53443838"  CACHE STRING "Key table of Enc (operator passwords of old rows)")
set(QV_SMS_KEY           "3A7C19E4520B6DF1"  CACHE STRING "Key table of the SMS-gateway password (C_DLMM)")

# People and identity.
set(QV_SUPER_ADMIN_ID    "0001"              CACHE STRING "Employee number of the built-in super administrator")
set(QV_SUPER_ADMIN_NAME  "超级管理员"        CACHE STRING "Login name of the built-in super administrator")
set(QV_LOGIN_PASSWORD    ""                  CACHE STRING "Password pre-filled in the login dialog (empty by default)")
set(QV_DEFAULT_SERVER    "localhost"         CACHE STRING "Server address shown in the login dialog")
set(QV_VERSION_TEXT      "V2.0 (Linux)"      CACHE STRING "Version text; the about texts show it after \"版本：\"")
set(QV_PRODUCT_NUMBER    "QV-CRM-2012"       CACHE STRING "Product number")
set(QV_SUPPLIER_LINE1    "服务热线：400-000-0000" CACHE STRING "Supplier contact line 1")
set(QV_SUPPLIER_LINE2    "技术支持：support@qiwei.example" CACHE STRING "Supplier contact line 2")
set(QV_SUPPLIER_LINE3    "公司网站：https://www.qiwei.example" CACHE STRING "Supplier contact line 3")
set(QV_SUPPLIER_WEBSITE  "https://www.qiwei.example" CACHE STRING "Supplier web site")
set(QV_SUPPLIER_MAIL     "mailto:support@qiwei.example" CACHE STRING "Supplier mail address")
set(QV_SMS_GATEWAY_HOST  "sms.qiwei.example" CACHE STRING "Host of the SMS gateway")

# Module tokens that callers pass in MoKuaiID (10 or 14 characters).
set(QV_TOKEN_CUSTCARD    "KHXXZL0304"        CACHE STRING "Module token of custcard (10)")
set(QV_TOKEN_CONTACTS    "KHXGLXR007"        CACHE STRING "Module token of contacts (10)")
set(QV_TOKEN_CUSTEXTRA   "KHZSXX0D05"        CACHE STRING "Module token of custextra (10)")
set(QV_TOKEN_AFFAIRINFO  "GSSWXXEKEJFI03"    CACHE STRING "Module token of affairinfo (14)")
set(QV_TOKEN_CUSTPICK    "KHZLXLSDIUE006"    CACHE STRING "Module token of custpick (14)")

# Company and supplier texts of the client's status bar and links.
set(QV_COMPANY_NAME      "祁蔚软件演示公司"  CACHE STRING "Company name shown in the client's status bar")
set(QV_COMPANY_PHONE     "021-00000000"      CACHE STRING "Company telephone shown in the client's status bar")
set(QV_COMPANY_ADDRESS   "上海市浦东新区演示路1号" CACHE STRING "Company address shown in the client's status bar")
set(QV_SERVICE_PHONE     "400-000-0000"      CACHE STRING "Service telephone after the client's welcome text")
set(QV_SUPPLIER_CHAT     "https://www.qiwei.example/chat" CACHE STRING "Supplier chat link (在线联系)")
set(QV_SUPPLIER_FAX      "021-00000001"      CACHE STRING "Supplier fax number (about box)")
set(QV_SUPPLIER_QQ       "10000000"          CACHE STRING "Supplier chat number shown on the chat link (about box)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/qvsettings.h.in ${CMAKE_BINARY_DIR}/generated/qvsettings.h @ONLY)
