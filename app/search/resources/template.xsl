<?xml version="1.0" encoding="UTF-8"?>
<!-- The home page: the program's data document (kelm, indexes, queries,
     notices) as HTML. Every text is written escaped; links lead to the
     program's own actions, and only notices with web addresses link out. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"
              doctype-system="about:legacy-compat"/>

  <xsl:template match="/kelm">
    <html lang="en">
      <head>
        <meta charset="utf-8"/>
        <title>KELM:email.search</title>
        <link rel="stylesheet" type="text/css" href="styles.css"/>
      </head>
      <body>
        <header class="banner">
          <img class="mark" src="header.gif" alt="" width="48" height="48"/>
          <img class="logo" src="logobanner.gif" alt="KELM:email.search" width="430" height="56"/>
          <div class="today"><xsl:value-of select="@today"/></div>
        </header>
        <main>
          <xsl:if test="@gettingstarted = 'true' or not(queries/query)">
            <section class="card start">
              <img src="lookhere.gif" alt="" width="40" height="40"/>
              <div>
                <h2>Getting started</h2>
                <p>Type a few words into the search box and press Search Now to search your e-mail.
                   Results appear in a list; select one to read it.</p>
                <ul>
                  <li><b>Web Style</b> finds messages with all of your words, like a web search engine.</li>
                  <li><b>Natural Language</b> lets you ask in your own words.</li>
                  <li><b>KELM Style</b> takes the full query language: AND, OR, NOT, phrases and fields.</li>
                </ul>
                <p>Your mail is indexed in the background, so new messages are found as they arrive.</p>
              </div>
            </section>
          </xsl:if>

          <section class="card">
            <h2>Recent searches
              <xsl:if test="queries/query">
                <a class="aside" href="action/clear_queries">Clear</a>
              </xsl:if>
            </h2>
            <xsl:choose>
              <xsl:when test="queries/query">
                <ul class="queries">
                  <xsl:apply-templates select="queries/query"/>
                </ul>
              </xsl:when>
              <xsl:otherwise>
                <p class="empty">Searches you run appear here, so you can run them again with one click.</p>
              </xsl:otherwise>
            </xsl:choose>
            <p class="total">Searches run so far: <xsl:value-of select="@querycount"/></p>
          </section>

          <section class="card">
            <h2>Your indexes</h2>
            <xsl:choose>
              <xsl:when test="indexes/index">
                <table class="indexes">
                  <thead><tr><th>Mail</th><th class="num">Messages</th><th>Last updated</th></tr></thead>
                  <tbody><xsl:apply-templates select="indexes/index"/></tbody>
                </table>
              </xsl:when>
              <xsl:otherwise>
                <p class="empty">No mail has been indexed yet.</p>
              </xsl:otherwise>
            </xsl:choose>
          </section>

          <xsl:if test="notices/notice">
            <section class="card">
              <h2>News</h2>
              <xsl:apply-templates select="notices/notice"/>
            </section>
          </xsl:if>
        </main>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="query">
    <li>
      <a class="query" href="action/query/{@id}"><xsl:value-of select="@query"/></a>
      <span class="meta">
        <xsl:value-of select="@count"/> found · <xsl:value-of select="@type"/>
        <xsl:if test="string(@index)"> · <xsl:value-of select="@index"/></xsl:if>
      </span>
      <xsl:if test="attribute">
        <span class="fields">
          <xsl:for-each select="attribute">
            <span class="field"><xsl:value-of select="@name"/>: <xsl:value-of select="@value"/></span>
          </xsl:for-each>
        </span>
      </xsl:if>
    </li>
  </xsl:template>

  <xsl:template match="index">
    <tr>
      <td><xsl:value-of select="@name"/></td>
      <td class="num"><xsl:value-of select="@count"/></td>
      <td>
        <xsl:value-of select="@date"/>
        <xsl:if test="@problem"><div class="problem"><xsl:value-of select="@problem"/></div></xsl:if>
      </td>
    </tr>
  </xsl:template>

  <xsl:template match="notice">
    <article class="notice">
      <h3>
        <xsl:choose>
          <xsl:when test="starts-with(@url, 'https://') or starts-with(@url, 'http://')">
            <a href="{@url}"><xsl:value-of select="@title"/></a>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="@title"/></xsl:otherwise>
        </xsl:choose>
        <a class="aside" href="action/dismiss_notice/{@id}">Dismiss</a>
      </h3>
      <p class="date"><xsl:value-of select="@date"/></p>
      <p><xsl:value-of select="@description"/></p>
    </article>
  </xsl:template>
</xsl:stylesheet>
