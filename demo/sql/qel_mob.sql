-- The central directory database: where each company's data lives.
-- psql variables: company_host, company_port, company_db.

create table m_firma (
    nume_firma character varying(200) primary key,
    ip text,
    port integer,
    db_name text,
    activ boolean not null default true
);

insert into m_firma (nume_firma, ip, port, db_name, activ)
values ('Demo Company', :'company_host', :company_port, :'company_db', true);
